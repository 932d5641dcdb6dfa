# The Debian packages, built by CPack from this tree (`cpack -G DEB` in the build folder):
#   velquor            vqr_k, its desktop entry and icon, the MIME type of recordings
#   velquor-supporter  vqr-master and its desktop entry
#   velquor-relay      vqr-relay, its systemd unit and /etc/default/vqr-relay
#   velquor-service    vqr-service, its systemd unit and the control window's autostart entry
# scripts/check-packages.sh builds them, checks them with lintian and installs and purges them.
include(GNUInstallDirs)
# Packaging builds only the programs (scripts/check-packages.sh builds them first), not every test.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(pkg ${PROJECT_SOURCE_DIR}/packaging)

install(TARGETS vqr_k RUNTIME DESTINATION bin COMPONENT velquor)
install(FILES ${pkg}/velquor.desktop DESTINATION share/applications COMPONENT velquor)
install(FILES ${PROJECT_SOURCE_DIR}/resources/skin/ico_velquor_48.png
        DESTINATION share/icons/hicolor/48x48/apps RENAME velquor.png COMPONENT velquor)
install(FILES ${pkg}/velquor-recording.xml DESTINATION share/mime/packages COMPONENT velquor)

install(TARGETS vqr-master RUNTIME DESTINATION bin COMPONENT velquor-supporter)
install(FILES ${pkg}/velquor-supporter.desktop DESTINATION share/applications
        COMPONENT velquor-supporter)

# The relay's unit as the package installs it: the program in /usr/bin, options from
# /etc/default/vqr-relay.
file(READ ${pkg}/vqr-relay.service relay_unit)
string(REPLACE "ExecStart=/usr/local/bin/vqr-relay --data /var/lib/vqr-relay"
       "EnvironmentFile=-/etc/default/vqr-relay\nExecStart=/usr/bin/vqr-relay --data /var/lib/vqr-relay $VQR_RELAY_OPTIONS"
       relay_unit "${relay_unit}")
file(WRITE ${CMAKE_BINARY_DIR}/packaging/vqr-relay.service "${relay_unit}")
install(TARGETS vqr-relay RUNTIME DESTINATION bin COMPONENT velquor-relay)
install(FILES ${CMAKE_BINARY_DIR}/packaging/vqr-relay.service DESTINATION lib/systemd/system
        COMPONENT velquor-relay)
install(FILES ${pkg}/vqr-relay.default DESTINATION /etc/default RENAME vqr-relay
        COMPONENT velquor-relay)

install(TARGETS vqr-service RUNTIME DESTINATION bin COMPONENT velquor-service)
install(FILES ${pkg}/sightmereservice.service DESTINATION lib/systemd/system
        COMPONENT velquor-service)
install(FILES ${pkg}/velquor-service-control.desktop DESTINATION /etc/xdg/autostart
        COMPONENT velquor-service)

# Every package carries the copyright file and the changelog where Debian expects them.
execute_process(COMMAND gzip -9nc ${pkg}/changelog OUTPUT_FILE ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
foreach(component velquor velquor-supporter velquor-relay velquor-service)
  install(FILES ${pkg}/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
          DESTINATION share/doc/${component} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
          COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL velquor velquor-supporter velquor-relay velquor-service)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Velquor developers <dev@velquor.example>")
set(CPACK_PACKAGE_VENDOR "Velquor")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.velquor.example")
set(CPACK_DEBIAN_VELQUOR_PACKAGE_NAME velquor)
set(CPACK_DEBIAN_VELQUOR-SUPPORTER_PACKAGE_NAME velquor-supporter)
set(CPACK_DEBIAN_VELQUOR-RELAY_PACKAGE_NAME velquor-relay)
set(CPACK_DEBIAN_VELQUOR-SERVICE_PACKAGE_NAME velquor-service)
set(CPACK_DEBIAN_VELQUOR-SERVICE_PACKAGE_DEPENDS "velquor (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_VELQUOR_DESCRIPTION
    "remote support: the customer program\n Shows this screen to a supporter and plays recordings.")
set(CPACK_COMPONENT_VELQUOR-SUPPORTER_DESCRIPTION
    "remote support: the supporter's program\n Opens support sessions, views and controls the customer's screen.")
set(CPACK_COMPONENT_VELQUOR-RELAY_DESCRIPTION
    "remote support: the relay server\n Joins the participants of support sessions and carries their data.")
set(CPACK_COMPONENT_VELQUOR-SERVICE_DESCRIPTION
    "remote support: unattended access\n Keeps this computer reachable for supporters through the relay.")
set(CPACK_DEBIAN_VELQUOR-RELAY_PACKAGE_CONTROL_EXTRA "${pkg}/relay/postinst;${pkg}/relay/prerm;${pkg}/relay/postrm;${pkg}/relay/conffiles")
set(CPACK_DEBIAN_VELQUOR-SERVICE_PACKAGE_CONTROL_EXTRA "${pkg}/service/postinst;${pkg}/service/prerm;${pkg}/service/postrm;${pkg}/service/conffiles")
set(CPACK_DEBIAN_VELQUOR-RELAY_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_DEBIAN_VELQUOR-SERVICE_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
