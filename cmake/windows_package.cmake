# The Windows package: a zip of the one-file program, the samples, the
# README and the copyright text, made by CPack's ZIP generator:
#
#   cmake --build build-win --target package     build-win/fwupgrade-VERSION-win64.zip
#
# Unpacked anywhere, fwupgrade.exe runs from there (it needs no DLL of ours
# nor of the compiler's: it is linked static).
install(TARGETS fwupgrade RUNTIME DESTINATION .)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/samples/ DESTINATION samples)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION .)
install(FILES ${CMAKE_SOURCE_DIR}/cmake/copyright DESTINATION . RENAME COPYRIGHT.txt)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME fwupgrade)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME fwupgrade-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
