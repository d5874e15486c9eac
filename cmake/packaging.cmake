# Desktop data beside the executable, and the Debian package made by `scripts/package`
# (cpack -G DEB in a build with TOVRIN_SELF_UPDATE off).
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(GZIP gzip REQUIRED)

set(TOVRIN_ICON_SVG ${PROJECT_SOURCE_DIR}/src/window/icons/tovrin.svg)
set(TOVRIN_PACKAGE_MAINTAINER "Tovrin <support@tovrin.ru>" CACHE STRING "Maintainer of the Debian package")

# The PNG sizes launchers ask for, rendered from the one SVG.
set(icon_outputs)
foreach(size 16 24 32 48 64 128 256 512)
    set(png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/ru.tovrin.app.png)
    add_custom_command(OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
        COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${TOVRIN_ICON_SVG}
        DEPENDS ${TOVRIN_ICON_SVG} VERBATIM)
    list(APPEND icon_outputs ${png})
    install(FILES ${png} DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()

# Debian wants man pages and changelogs compressed without a timestamp.
set(man_gz ${CMAKE_BINARY_DIR}/doc/tovrin.1.gz)
set(changelog_gz ${CMAKE_BINARY_DIR}/doc/changelog.gz)
foreach(pair "data/tovrin.1|${man_gz}" "data/changelog|${changelog_gz}")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 source)
    list(GET pair 1 output)
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
        COMMAND sh -c "${GZIP} -9n -c '${PROJECT_SOURCE_DIR}/${source}' > '${output}'"
        DEPENDS ${PROJECT_SOURCE_DIR}/${source} VERBATIM)
endforeach()
add_custom_target(desktop_data ALL DEPENDS ${icon_outputs} ${man_gz} ${changelog_gz})

install(FILES data/ru.tovrin.app.metainfo.xml DESTINATION share/metainfo)
install(FILES ${man_gz} DESTINATION share/man/man1)
install(FILES data/copyright ${changelog_gz} DESTINATION share/doc/tovrin)

# The package's apt source: Tovrin's signed repository on the service origin, so the
# system's own updates carry the app. A conffile, so a user's edit survives upgrades.
option(TOVRIN_APT_SOURCE "Install the apt source of Tovrin's repository and its keyring" OFF)
set(TOVRIN_ARCHIVE_KEYRING ${PROJECT_SOURCE_DIR}/data/tovrin-archive-keyring.asc
    CACHE FILEPATH "Armored OpenPGP public key that signs the apt repository")
if(TOVRIN_APT_SOURCE)
    find_program(GPG gpg REQUIRED)
    file(READ ${TOVRIN_ARCHIVE_KEYRING} archive_key)
    if(NOT archive_key MATCHES "-----BEGIN PGP PUBLIC KEY BLOCK-----" OR
       archive_key MATCHES "PRIVATE KEY")
        message(FATAL_ERROR "TOVRIN_ARCHIVE_KEYRING must be an armored public key only")
    endif()
    set(keyring ${CMAKE_BINARY_DIR}/apt/tovrin-archive-keyring.gpg)
    set(apt_source ${CMAKE_BINARY_DIR}/apt/ru.tovrin.app.sources)
    configure_file(data/ru.tovrin.app.sources.in ${apt_source} @ONLY)
    set(apt_conffile "/etc/apt/sources.list.d/ru.tovrin.app.sources\n")
    add_custom_command(OUTPUT ${keyring}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/apt/gnupg
        COMMAND chmod 700 ${CMAKE_BINARY_DIR}/apt/gnupg
        COMMAND ${GPG} --batch --no-options --homedir ${CMAKE_BINARY_DIR}/apt/gnupg --yes --dearmor
            -o ${keyring} ${TOVRIN_ARCHIVE_KEYRING}
        DEPENDS ${TOVRIN_ARCHIVE_KEYRING} VERBATIM)
    add_custom_target(apt_keyring ALL DEPENDS ${keyring})
    install(FILES ${keyring} DESTINATION share/keyrings)
    install(FILES ${apt_source} DESTINATION /etc/apt/sources.list.d)
    # Lintian leaves apt sources to *-apt-source packages; this one is the app's own repository.
    install(FILES data/lintian-overrides RENAME tovrin DESTINATION share/lintian/overrides)
endif()

# Every runner starts inside bubblewrap; the AppArmor profile lets it make its namespaces
# where the distribution restricts them, loaded by the postinst where AppArmor runs.
install(FILES data/apparmor/tovrin DESTINATION /etc/apparmor.d)
file(WRITE ${CMAKE_BINARY_DIR}/deb/conffiles "${apt_conffile}/etc/apparmor.d/tovrin\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/deb/conffiles
    ${PROJECT_SOURCE_DIR}/data/postinst)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tovrin)
set(CPACK_PACKAGE_VERSION ${TOVRIN_VERSION})
set(CPACK_PACKAGE_VENDOR Tovrin)
set(CPACK_PACKAGE_CONTACT "${TOVRIN_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "native window for the Tovrin service")
set(CPACK_PACKAGE_DESCRIPTION
    "Tovrin shows the Tovrin web service in a native GTK window and lends\n\
the page project folders the user picks, a local agent, local video\n\
clips and keep-awake, each granted by the user.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://${TOVRIN_SERVICE_HOST}/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# bubblewrap confines every runner (the AppArmor profile above) and passt's pasta gives it a
# network of its own (without it, the shared network, said in the log); GLib's proxy resolver for
# the desktop's settings and its PAC runner (glib-networking);
# what evaluates a PAC file for that runner (libproxy's JavaScript plugin), and the
# dictionaries for spell checking in the page's fields.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "bubblewrap, passt, glib-networking")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libproxy1-plugin-webkit, hunspell-ru, hunspell-en-us")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
