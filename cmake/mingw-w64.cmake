# Cross toolchain for the Windows targets: mingw-w64 (posix threads), static runtime.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TOOLCHAIN_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TOOLCHAIN_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TOOLCHAIN_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TOOLCHAIN_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TOOLCHAIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Tests run under Wine; the prefix is set per run by the test scripts.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
# Link zlib and libgcrypt statically: the import libraries found first would
# make every executable need zlib1.dll and libgcrypt-20.dll beside it.
set(ZLIB_USE_STATIC_LIBS ON)
set(ZLIB_LIBRARY ${CMAKE_FIND_ROOT_PATH}/lib/libz.a CACHE FILEPATH "static zlib")
set(GCRYPT_LIB ${CMAKE_FIND_ROOT_PATH}/lib/libgcrypt.a CACHE FILEPATH "static libgcrypt")
set(GPGERROR_LIB ${CMAKE_FIND_ROOT_PATH}/lib/libgpg-error.a CACHE FILEPATH "static libgpg-error")
