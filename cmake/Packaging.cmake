# The release packages, made by `make package` with CPack from what the
# install step puts in place:
#   Linux:   tga-reader_<version>_<arch>.deb, its Depends the renderer's
#            libraries and what dpkg-shlibdeps works out from the
#            libraries the program links
#   Windows: tga-reader-<version>-windows-x64.zip
set(CPACK_PACKAGE_NAME tga-reader)
set(CPACK_PACKAGE_VENDOR "the TGA Reader authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "TGA picture converter and viewer")
# Lines as they stand in the package's long description.
set(CPACK_PACKAGE_DESCRIPTION "tga-reader reads the Truevision TGA picture image2.tga in the current
folder (colour-mapped, true-colour or greyscale; raw or run-length encoded;
8, 16, 24 or 32 bits a pixel; rows and columns in any order), writes the
same picture to test.tga as a 32-bit run-length encoded TGA file, reads
that back and shows it in a window until the window is closed.
A picture larger than the screen is shown whole, scaled down to fit.
Every failure prints one line and ends with status 1.")
set(CPACK_PACKAGE_CONTACT "TGA Reader authors <tga-reader@users.invalid>")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# Directories the package makes are 0755 whatever the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME tga-reader-${PROJECT_VERSION}-windows-x64)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # NOTE: SDL opens its renderers' libraries at run time and its package
  # depends on none of them, so a machine without OpenGL had no window:
  # "Couldn't find matching render driver". The accelerated renderer needs
  # OpenGL through GLX on X11 (libgl1) and through EGL on Wayland (libegl1).
  # Debian's libgl1 and libegl1 depend on Mesa's GLX and EGL vendors, and
  # those on Mesa's drivers, whose software rasteriser works on any display:
  # the least set that opens the window everywhere. dpkg-shlibdeps adds the
  # libraries the program links.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgl1, libegl1")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()
include(CPack)
