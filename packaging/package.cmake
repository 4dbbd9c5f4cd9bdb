# The Debian package (the package target, CPack's DEB generator) and the
# documents every installation carries: the README, docs/, the examples and,
# for Debian's tools, the copyright file and changelog.Debian.gz.

set(GATE_PACKAGE_MAINTAINER "echogate developers <maintainers@echogate.invalid>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(GATE_PACKAGE_VERSION ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${GATE_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "echomail gateway of the DUETLINK match-making door")
set(CPACK_PACKAGE_DESCRIPTION
  "txgate turns what the DUETLINK door exported (member profiles, classified
ads, net messages) into gateway messages in a Hudson message base and runs
the sysop's echomail scanner, gatescan, which packs them into an ArcMail
bundle for the uplink. rxgate unpacks incoming ArcMail bundles, reads the
FidoNet packets and turns the gateway messages back into the door's data
files.")
# Depends comes from the programs' shared libraries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# rxgate runs whichever of these archivers it finds for a bundle.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "unzip, arj, lhasa | jlha-utils, unar")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "binkd, crashmail")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# docs/ keeps its place beside the README, whose links name it.
install(DIRECTORY docs DESTINATION ${CMAKE_INSTALL_DOCDIR} FILES_MATCHING PATTERN "*.md")
install(FILES examples/GATE.CFG examples/crontab DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(PROGRAMS examples/SECHO.BAT DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# gzip -9n: no name or time stamp inside, so the same sources give the same bytes.
configure_file(packaging/changelog.Debian.in ${PROJECT_BINARY_DIR}/packaging/changelog.Debian @ONLY)
execute_process(COMMAND gzip -9nc ${PROJECT_BINARY_DIR}/packaging/changelog.Debian
                OUTPUT_FILE ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz
                COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

include(CPack)
