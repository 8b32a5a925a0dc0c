# Package layout, MD5 digests and the libgcrypt set-up they share.
add_library(au_package STATIC
  ${CMAKE_CURRENT_LIST_DIR}/spl_package.cpp
  ${CMAKE_CURRENT_LIST_DIR}/md5.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crypto_init.cpp)
target_link_libraries(au_package PUBLIC au_platform au_gcrypt ZLIB::ZLIB)
