# A Debian package of the installed program: cpack -G DEB in the build folder (or scripts/package).
# It installs under /usr and registers nothing system-wide (no maintainer scripts): the ODBC
# driver is found under the name Debian registers it with ("FreeTDS") or as "SQL Server",
# the user's own registration (README).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvaroscan)
set(CPACK_PACKAGE_VENDOR "Kelvaroscan developers")
set(CPACK_PACKAGE_CONTACT "Kelvaroscan developers <maintainers@kelvaroscan.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Browse, query and compare SQL Server databases")
# Lines of at most 80 characters, as dpkg shows them.
set(CPACK_PACKAGE_DESCRIPTION
    "Kelvaroscan browses a SQL Server's databases, tables, columns, keys, indexes\nand sample rows, runs read-only SELECT queries and compares two databases or\ntwo tables, in its windows or with kelvaroscan-compare from scripts. It\nconnects through unixODBC and FreeTDS.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The linked libraries are found by dpkg-shlibdeps; what is loaded at run time is named here: the SVG
# image plugin for the icons, the X11/Wayland platform plugins, Qt's SQLite driver (the help
# collection is an SQLite file), the driver manager and FreeTDS's driver.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6, qt6-qpa-plugins, libqt6sql6-sqlite, unixodbc, tdsodbc")
include(CPack)
