# The update engine: the update downloader, its request handlers and the
# update thread (au_update), with the built-in settings it uses.

# The built-in values must be usable as they stand: a malformed server value
# would only show up as a failed update on a user's machine.
if(NOT AUTOUPDATE_SERVER MATCHES "^[A-Za-z0-9.-]+(:[0-9]+)?/kwrt/update$")
  message(FATAL_ERROR "AUTOUPDATE_SERVER must be host[:port]/kwrt/update, not '${AUTOUPDATE_SERVER}'")
endif()
if(NOT AUTOUPDATE_LOGIN_IP MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "AUTOUPDATE_LOGIN_IP must be a dotted IPv4 address, not '${AUTOUPDATE_LOGIN_IP}'")
endif()
# A key the updater cannot read would refuse every package.
string(LENGTH "${AUTOUPDATE_PUBLIC_KEY}" au_public_key_length)
if(NOT AUTOUPDATE_PUBLIC_KEY STREQUAL "" AND
   NOT (AUTOUPDATE_PUBLIC_KEY MATCHES "^[0-9A-Fa-f]+$" AND au_public_key_length EQUAL 64) AND
   NOT (AUTOUPDATE_PUBLIC_KEY MATCHES "^[A-Za-z0-9+/]+=$" AND au_public_key_length EQUAL 44))
  message(FATAL_ERROR "AUTOUPDATE_PUBLIC_KEY must be 64 hex digits or 44 characters of base64, not '${AUTOUPDATE_PUBLIC_KEY}'")
endif()
# The loopback test key's private half is in the repository: an updater that
# trusts it would trust anyone, so it is only for builds that fetch from
# loopback.
file(STRINGS ${CMAKE_SOURCE_DIR}/tests/app/e2e/loopback_test_publisher.pub au_loopback_test_key LIMIT_COUNT 1)
if(AUTOUPDATE_PUBLIC_KEY STREQUAL au_loopback_test_key AND NOT AUTOUPDATE_SERVER MATCHES "^127\\.0\\.0\\.1[:/]")
  message(FATAL_ERROR "AUTOUPDATE_PUBLIC_KEY is the loopback test key, whose private half is public; make your own with 'spltool keygen'")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in
  ${CMAKE_BINARY_DIR}/update/build_settings.h @ONLY)

add_library(au_update STATIC
  ${CMAKE_CURRENT_LIST_DIR}/te_zorvel_download.cpp
  ${CMAKE_CURRENT_LIST_DIR}/package_header_fetch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/local_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/entry_install.cpp
  ${CMAKE_CURRENT_LIST_DIR}/entry_unpack.cpp
  ${CMAKE_CURRENT_LIST_DIR}/path_folders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/update_thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/package_trust.cpp
  ${CMAKE_CURRENT_LIST_DIR}/installed_serial.cpp)
# "update/build_settings.h" is found under the build folder.
target_include_directories(au_update PUBLIC ${CMAKE_BINARY_DIR})
target_link_libraries(au_update PUBLIC au_board au_package au_config au_net au_platform ZLIB::ZLIB)
