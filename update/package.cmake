# Package layout, MD5 and SHA-256 digests, the publisher's Ed25519 signature
# and the libgcrypt set-up they share.
add_library(au_package STATIC
  ${CMAKE_CURRENT_LIST_DIR}/spl_package.cpp
  ${CMAKE_CURRENT_LIST_DIR}/md5.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crypto_init.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sha256.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ed25519.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hex_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/package_signature.cpp)
target_link_libraries(au_package PUBLIC au_platform au_gcrypt ZLIB::ZLIB)
