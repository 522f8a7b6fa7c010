# Installing and packaging: `cmake --install build --prefix P` puts the
# tools in P/bin, the modules in P/lib/vadido and the manual pages in
# P/share/man/man1; `make deb` packs the same tree into a Debian package.
include(GNUInstallDirs)

set(VADIDO_MODULE_INSTALL_DIR lib/vadido)
set(VADIDO_MANUAL_DIR ${CMAKE_BINARY_DIR}/man)

# A manual page from man/, with the project's version filled in.
function(vadido_install_manual_page name)
  configure_file(${CMAKE_SOURCE_DIR}/man/${name}.1 ${VADIDO_MANUAL_DIR}/${name}.1 @ONLY)
  install(FILES ${VADIDO_MANUAL_DIR}/${name}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

# The tools, each with its manual page.  A tool whose page is missing still
# installs, and the install test then names the page that is missing.
foreach(tool vadido-pack vadido-unpack)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    if(EXISTS ${CMAKE_SOURCE_DIR}/man/${tool}.1)
      vadido_install_manual_page(${tool})
    endif()
  endif()
endforeach()

# The modules, for --module: the ordinary one, and the static one where it
# was built.
install(TARGETS vadido RUNTIME DESTINATION ${VADIDO_MODULE_INSTALL_DIR})
if(TARGET vadido-static)
  install(TARGETS vadido-static RUNTIME DESTINATION ${VADIDO_MODULE_INSTALL_DIR})
endif()
vadido_install_manual_page(vadido)

# The Debian package: the installed tree under /usr, its dependencies found
# by dpkg-shlibdeps from the programs' shared libraries.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vadido)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "VADIDO developers <vadido@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "self-extracting archives: the module and its packer")
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "VADIDO makes self-extracting archives for Linux.\n"
    "vadido-pack packs files and folders into a self-extractor: one small\n"
    "executable, the VADIDO module, with a compressed archive appended. Run,\n"
    "the self-extractor shows the archive's comment, asks, and extracts;\n"
    "commands list and test it. The modules are installed for --module.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/cpack_project.cmake)
include(CPack)
