# Read by cpack when it builds a package.  Without dpkg-shlibdeps CPack
# would quietly write a Debian package with no dependencies at all, so the
# package is refused instead.
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(VADIDO_SHLIBDEPS dpkg-shlibdeps)
  find_program(VADIDO_FILE file)
  if(NOT VADIDO_SHLIBDEPS OR NOT VADIDO_FILE)
    message(FATAL_ERROR "the Debian package needs dpkg-shlibdeps and file to compute its dependencies: "
                        "apt-get install dpkg-dev file")
  endif()
endif()
