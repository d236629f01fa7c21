# Install rules and the Debian package (cpack -G DEB, see scripts/package.sh).
# Everything installs under /usr except the systemd unit, which Debian 12
# keeps in /lib/systemd/system.
# "make install" / cpack need only the installed targets, which scripts/package.sh builds.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(QZ_PKG_DIR ${CMAKE_BINARY_DIR}/packaging)
set(QZ_PKG_PREFIX /usr)
file(MAKE_DIRECTORY ${QZ_PKG_DIR})
configure_file(${CMAKE_SOURCE_DIR}/packaging/deb/qzrazizazu.service.in ${QZ_PKG_DIR}/qzrazizazu.service @ONLY)
# The unit names the installed program.
file(READ ${QZ_PKG_DIR}/qzrazizazu.service QZ_UNIT)
string(REPLACE "${CMAKE_INSTALL_PREFIX}/bin/" "${QZ_PKG_PREFIX}/bin/" QZ_UNIT "${QZ_UNIT}")
file(WRITE ${QZ_PKG_DIR}/qzrazizazu.service "${QZ_UNIT}")

# Man pages and the Debian changelog travel compressed (gzip -n: reproducible).
set(QZ_PKG_GZ)
foreach(src man/qzrazizazu.1 man/qzterm.1 man/printer-sim.1 man/escpos-decode.1 deb/changelog)
  get_filename_component(name ${src} NAME)
  add_custom_command(OUTPUT ${QZ_PKG_DIR}/${name}.gz
                     COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/packaging/${src} > ${QZ_PKG_DIR}/${name}.gz
                     DEPENDS ${CMAKE_SOURCE_DIR}/packaging/${src} VERBATIM)
  list(APPEND QZ_PKG_GZ ${QZ_PKG_DIR}/${name}.gz)
endforeach()
add_custom_target(qz_package_files ALL DEPENDS ${QZ_PKG_GZ})

install(TARGETS qzrazizazu qzterm printer-sim escpos-decode RUNTIME DESTINATION bin)
install(TARGETS qzsqlitefn LIBRARY DESTINATION lib/qzrazizazu)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/schema/ DESTINATION share/qzrazizazu/schema)
install(FILES ${QZ_PKG_DIR}/qzrazizazu.service DESTINATION /lib/systemd/system)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/50-qzrazizazu.rules DESTINATION share/polkit-1/rules.d)
install(FILES ${QZ_PKG_DIR}/qzrazizazu.1.gz ${QZ_PKG_DIR}/qzterm.1.gz ${QZ_PKG_DIR}/printer-sim.1.gz
              ${QZ_PKG_DIR}/escpos-decode.1.gz DESTINATION share/man/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/packaging/deb/copyright ${QZ_PKG_DIR}/changelog.gz
        DESTINATION share/doc/qzrazizazu)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qzrazizazu)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION}.0)
set(CPACK_PACKAGING_INSTALL_PREFIX ${QZ_PKG_PREFIX})
set(CPACK_PACKAGE_CONTACT "qzrazizazu developers <qzrazizazu@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "store communication service for restaurant order terminals")
set(CPACK_PACKAGE_DESCRIPTION
    "Order terminals and POS stations connect to this service over TCP and send\nshort coded text messages. It stores table orders and advance orders in the\nstore database, prints kitchen slips, kitchen lists, order and pack slips on\nESC/POS printers, answers remote administration messages, and keeps the\nstore in step with headquarters over FTP.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Plugins and fonts the libraries load at run time (no link shows them).
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "adduser, libqt6sql6-sqlite, libqt6sql6-psql, libqt6sql6-odbc, fonts-arphic-uming, fonts-wqy-microhei")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cups-client, postgresql-client")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${CMAKE_SOURCE_DIR}/packaging/deb/postinst;${CMAKE_SOURCE_DIR}/packaging/deb/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/dist)
include(CPack)
