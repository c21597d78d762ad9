# The Windows build, cross-compiled with cmake/mingw-w64.cmake: what of the
# tree builds there, and how its tests run (under wine, tools/wine-run).

# GoogleTest built by the cross compiler from Debian's sources (googletest,
# which libgtest-dev brings): the native libraries do not link into a .exe.
set(FW_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the Windows build")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${FW_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# The POSIX names the portable code uses, for every file.
add_compile_options("SHELL:-include ${CMAKE_SOURCE_DIR}/win/compat/posix_shim.h")

# The Linux host (host/), the bare PC (metal/), the pty tools, the benches,
# the fuzzers and the Debian packaging stay out; win/ is the host here.
set(FW_WINDOWS_DIRS platform trace sim serial line pnp settings screens modem history app win tests)
set(FW_WINDOWS_TEST_DIRS platform trace sim line serial pnp settings modem screens app win)

# Each test binary runs under wine in this build's own prefix, which the
# wrapper makes on first use with no COM port mapped.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tools/wine-run ${CMAKE_BINARY_DIR}/wine)

# Test binaries that need what Windows has not, and stay out: a child
# process reaped by its pid, poll() on descriptors, the host's port probe,
# glibc's heap figures, a writer killed in a forked child, the station's
# children, the history (no SQLite in this build yet).
set(FW_WINDOWS_LINUX_ONLY_BINARIES app_multi_port_test app_probe_bytes_test app_soak_test
    trace_writer_test app_station_test app_history_print_test app_pass_history_test)
# Single tests of a binary that runs here, listed by ctest as disabled:
# files Windows cannot make (FIFOs, symbolic links, a folder its owner
# cannot read); the pickers' walks through a file system rooted at "/";
# the event stream checked by the schema validator, a Python script run
# through the Linux shell.
set(FW_WINDOWS_LINUX_ONLY_TESTS
    Words.OnlyARegularFileIsRead
    ParamScreen.OnlyARegularFileIsTaken
    BadFiles.FifoOrDeviceInPresetModeIsRefusedAsNoRegularFile
    Picker.UnreadableDirectorySaysWhyAndEscLeaves
    ParamScreen.NonAsciiNamesMeetTheFileSystem
    Picker.FileChosenInASubdirectoryComposesTheFieldAndComesBack
    Picker.InitFileIsPickedToo
    Picker.EscInTheFileMenuTestsTheNameFromBefore
    Picker.DirectoryPickerWalksUpAndEscKeepsTheDirectoryReached
    Picker.LongNamesAreListedShortAndPickedWhole
    Picker.DirectoryDialogEntries
    Picker.LongWorkingDirectoryIsShownShortAndPickedWhole
    Events.RealRunsOfEveryFamilyAndFailureMatchTheSchema
    Events.EveryByteOfAnAnswerComesThroughAsItself
    Events.TheScreenProgramWritesThemBesideTheScreen)

add_library(fw_win_test_compat STATIC ${CMAKE_SOURCE_DIR}/win/compat/resource.cpp)
target_include_directories(fw_win_test_compat PRIVATE ${CMAKE_SOURCE_DIR}/win/compat)
target_link_libraries(fw_win_test_compat PUBLIC psapi)

# What a test binary of the Windows build takes beyond the program's files:
# its POSIX shims and the disabling of its Linux-only tests.
function(fw_windows_test name)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/win/compat)
  target_compile_options(${name} PRIVATE "SHELL:-include ${CMAKE_SOURCE_DIR}/win/compat/test_shim.h")
  target_link_libraries(${name} PRIVATE fw_win_test_compat)
  set(f ${CMAKE_CURRENT_BINARY_DIR}/${name}_linux_only.cmake)
  file(WRITE ${f} "foreach(fw_t ${FW_WINDOWS_LINUX_ONLY_TESTS})\n"
                  "  list(FIND ${name}_TESTS \${fw_t} fw_at)\n"
                  "  if(NOT fw_at EQUAL -1)\n"
                  "    set_tests_properties(\${fw_t} PROPERTIES DISABLED TRUE)\n"
                  "  endif()\n"
                  "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${f})
endfunction()

# fw_windows_skips_test(NAME LIBS OUT): whether a test stays out of the
# Windows build: it needs a library built only on Linux, or it drives the
# Linux program in a terminal or over a pty (*_e2e_test, *_tmux_test).
function(fw_windows_skips_test name libs out)
  set(skip FALSE)
  if(name MATCHES "_(e2e|tmux)_test$" OR name IN_LIST FW_WINDOWS_LINUX_ONLY_BINARIES)
    set(skip TRUE)
  endif()
  foreach(l ${libs})
    if(NOT TARGET ${l})
      set(skip TRUE)
    endif()
  endforeach()
  set(${out} ${skip} PARENT_SCOPE)
endfunction()
