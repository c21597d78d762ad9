# Installation and the Debian package.
#
#   cmake --install build --prefix P     P/bin/fwupgrade, P/bin/fwupgrade-modemsim,
#                                        P/bin/fwupgrade-mkimage and the bare-PC
#                                        kernel P/lib/fwupgrade/fwupgrade.elf.gz,
#                                        P/share/man/man1/fwupgrade.1.gz,
#                                        P/share/fwupgrade/{samples/,events.schema.json},
#                                        P/share/bash-completion/completions/fwupgrade
#   cpack -G DEB --config build/CPackConfig.cmake
#                                        the same under /usr in a .deb whose
#                                        dependencies dpkg-shlibdeps computes
#
# The installed program needs nothing of the source tree or the build tree.
include(GNUInstallDirs)

set(FW_PACKAGE_MAINTAINER "fwupgrade developers <fwupgrade@example.org>"
    CACHE STRING "Maintainer of the .deb (name <address>)")

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(FW_DATADIR ${CMAKE_INSTALL_DATADIR}/fwupgrade)
set(FW_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/fwupgrade)

# The man page carries the version of project(); it is installed gzipped,
# as man pages are on Debian.
set(VERSION ${PROJECT_VERSION})
configure_file(${CMAKE_SOURCE_DIR}/doc/fwupgrade.1 ${CMAKE_BINARY_DIR}/doc/fwupgrade.1 @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/doc/fwupgrade-modemsim.1
               ${CMAKE_BINARY_DIR}/doc/fwupgrade-modemsim.1 @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/doc/fwupgrade-mkimage.1
               ${CMAKE_BINARY_DIR}/doc/fwupgrade-mkimage.1 @ONLY)
# The changelog a Debian package must hold, for this version.
string(TIMESTAMP FW_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(FW_MAINTAINER "${FW_PACKAGE_MAINTAINER}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/changelog.in ${CMAKE_BINARY_DIR}/doc/changelog @ONLY)
set(fw_gz_files)
foreach(f fwupgrade.1 fwupgrade-modemsim.1 fwupgrade-mkimage.1 changelog)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/doc/${f}.gz
    COMMAND gzip -9n -c ${CMAKE_BINARY_DIR}/doc/${f} > ${CMAKE_BINARY_DIR}/doc/${f}.gz
    DEPENDS ${CMAKE_BINARY_DIR}/doc/${f}
    VERBATIM)
  list(APPEND fw_gz_files ${CMAKE_BINARY_DIR}/doc/${f}.gz)
endforeach()
add_custom_target(fw_docs ALL DEPENDS ${fw_gz_files})

install(TARGETS fwupgrade RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET modemsim)
  # Installed under the tool's name, so that it does not take a general one;
  # build/modemsim keeps its short name for the tests.
  install(PROGRAMS $<TARGET_FILE:modemsim> DESTINATION ${CMAKE_INSTALL_BINDIR}
          RENAME fwupgrade-modemsim)
  # install(PROGRAMS) is not stripped by --strip or CPACK_STRIP_FILES.
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\"
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/fwupgrade-modemsim\")
    endif()")
endif()
install(FILES ${CMAKE_BINARY_DIR}/doc/fwupgrade.1.gz ${CMAKE_BINARY_DIR}/doc/fwupgrade-modemsim.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The bare PC's image maker and its kernel, where the kernel is built. The
# kernel (a 32-bit ELF for a PC without an operating system, not a program
# of this machine) goes gzipped, as the tool reads it.
if(FW_METAL_ELF)
  install(PROGRAMS ${CMAKE_SOURCE_DIR}/tools/fwupgrade-mkimage DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_BINARY_DIR}/doc/fwupgrade-mkimage.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${FW_METAL_ELF}.gz DESTINATION lib/fwupgrade)
endif()
install(DIRECTORY ${CMAKE_SOURCE_DIR}/samples/ DESTINATION ${FW_DATADIR}/samples)
# The events' schema comes with the batch mode; installed once it is there.
install(FILES ${CMAKE_SOURCE_DIR}/doc/events.schema.json DESTINATION ${FW_DATADIR} OPTIONAL)
# The history's tables, described beside the events.
install(FILES ${CMAKE_SOURCE_DIR}/doc/history.md DESTINATION ${FW_DOCDIR})
install(FILES ${CMAKE_SOURCE_DIR}/doc/fwupgrade.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME fwupgrade)
install(FILES ${CMAKE_SOURCE_DIR}/cmake/copyright ${CMAKE_BINARY_DIR}/doc/changelog.gz
        DESTINATION ${FW_DOCDIR})

# ---- the .deb ------------------------------------------------------------
set(CPACK_PACKAGE_NAME fwupgrade)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${FW_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "rewrite the flash firmware of a modem over a serial line")
# The body below the summary line; CPack indents it and marks the blank line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "fwupgrade attaches to a modem card on a serial port, reads its
identification, walks the command script of its chipset family (TI,
ROCKWELL, ISDN or LUCENT), uploads the firmware with that family's
protocol and reports the outcome. It runs as an 80x25 screen program or
unattended from scripts, with JSON events and a trace of the line.

A simulated PC with simulated modem cards (--sim) and fwupgrade-modemsim,
a simulated card served on a pseudo-terminal, show the tool without
hardware; sample firmware files are included.")
# fwupgrade-mkimage makes its images with GRUB's grub-mkrescue; the
# completion file is installed either way, and bash-completion loads it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "grub-pc-bin, grub-common, xorriso, mtools, bash-completion")
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
include(CPack)
