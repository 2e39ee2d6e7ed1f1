# Installation and the Debian package (./package.sh runs CPack on a Release build).
#
# Layout under the prefix (/usr in the package):
#   bin/                     kvellis, kvellis-cli, kvellis-basesim
#   share/kvellis/           config.xml, language.dat, log4me.ini, samples/, icons/
#   share/applications/      kvellis.desktop        share/metainfo/  AppStream data
#   share/mime/packages/     the .wt file type      share/icons/hicolor/  the icon
#   share/man/man1/          one page per program   share/doc/kvellis/  copyright, changelog
# The programs recognise this layout (bin/ beside share/kvellis/) and then keep
# the user's files in the XDG folders; see src/paths/AppPaths.h.
include(GNUInstallDirs)

set(_pkg ${PROJECT_SOURCE_DIR}/packaging)
set(_share ${CMAKE_INSTALL_DATADIR}/kvellis)
set(_doc ${CMAKE_INSTALL_DATADIR}/doc/kvellis)

install(TARGETS kvellis kvellis-cli kvellis-basesim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# kvellis-cli loads its modules, when it has any, from its own folder.
foreach(_module kvellis-cli-draw kvellis-cli-ota)
  if(TARGET ${_module})
    install(TARGETS ${_module} LIBRARY DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/resources/config.xml ${PROJECT_SOURCE_DIR}/resources/language.dat
              ${PROJECT_SOURCE_DIR}/resources/log4me.ini
        DESTINATION ${_share})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/samples DESTINATION ${_share})
install(FILES ${_pkg}/icons/kvellis.svg DESTINATION ${_share}/icons)
install(FILES ${_pkg}/icons/kvellis.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(_size 16 24 32 48 64 128 256)
  install(FILES ${_pkg}/icons/kvellis-${_size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps RENAME kvellis.png)
endforeach()
install(FILES ${_pkg}/kvellis.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_pkg}/org.example.kvellis.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${_pkg}/kvellis-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME kvellis.xml)
install(FILES ${_pkg}/copyright DESTINATION ${_doc})

# Man pages and the changelog go in compressed, without a time stamp in the
# gzip header so that rebuilds give the same bytes.
set(_gz_dir ${CMAKE_BINARY_DIR}/packaging)
set(_gz_outputs)
foreach(_src man/kvellis.1 man/kvellis-cli.1 man/kvellis-basesim.1 changelog)
  get_filename_component(_name ${_src} NAME)
  set(_out ${_gz_dir}/${_name}.gz)
  add_custom_command(OUTPUT ${_out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_gz_dir}
    COMMAND sh -c "gzip -9n -c '${_pkg}/${_src}' > '${_out}'"
    DEPENDS ${_pkg}/${_src} VERBATIM)
  list(APPEND _gz_outputs ${_out})
endforeach()
add_custom_target(kvellis_packaging_files ALL DEPENDS ${_gz_outputs})
install(FILES ${_gz_dir}/kvellis.1.gz ${_gz_dir}/kvellis-cli.1.gz ${_gz_dir}/kvellis-basesim.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# A package whose version has no Debian revision is native: its Debian
# changelog is changelog.gz.
install(FILES ${_gz_dir}/changelog.gz DESTINATION ${_doc})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kvellis)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Kvellis developers")
set(CPACK_PACKAGE_CONTACT "Kvellis maintainers <maintainers@users.noreply.c-seed-dd4d240a.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "designer for NFC e-paper name badges")
# The summary above is the synopsis; this is the extended description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Kvellis designs the picture of NFC e-paper name badges from layers (text,
pictures, shapes, barcodes, a webcam photo), saves it as a .wt template and
writes it to a badge through an NFC reader base attached as a serial port.
It also updates the firmware of the badge and of the base.
.
The package holds the window (kvellis), a command-line tool for scripts and
lists of badges (kvellis-cli) and a simulated NFC base for trying everything
without hardware (kvellis-basesim).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies on the Qt, zint and FFTW runtime libraries come from the
# programs themselves (dpkg-shlibdeps); plugins and fonts are loaded at run
# time, so they are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk, fonts-dejavu-core")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
