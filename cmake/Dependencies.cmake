find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(Freetype REQUIRED)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(EGL REQUIRED IMPORTED_TARGET egl)
pkg_check_modules(GLES2 REQUIRED IMPORTED_TARGET glesv2)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
pkg_check_modules(EXPAT REQUIRED IMPORTED_TARGET expat)
pkg_check_modules(OPENAL REQUIRED IMPORTED_TARGET openal)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET libmpg123)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(TIFF REQUIRED IMPORTED_TARGET libtiff-4)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_package(box2d REQUIRED)
find_path(UTHASH_INCLUDE_DIR uthash.h REQUIRED)

set(BRONDIX_PLATFORM_DEPS
  PkgConfig::SDL2 PkgConfig::EGL PkgConfig::GLES2 PkgConfig::PLIST PkgConfig::EXPAT
  PkgConfig::OPENAL PkgConfig::SNDFILE PkgConfig::MPG123
  PNG::PNG JPEG::JPEG Freetype::Freetype ZLIB::ZLIB OpenSSL::Crypto Threads::Threads)
# Loaded when first needed, not with the program (platform/net/IOPump.cpp, platform/image/Image.cpp):
# the HTTP client and the TIFF decoder. Only their headers are used at build time.
set(BRONDIX_PLATFORM_LAZY_INCLUDES
  $<TARGET_PROPERTY:PkgConfig::CURL,INTERFACE_INCLUDE_DIRECTORIES>
  $<TARGET_PROPERTY:PkgConfig::TIFF,INTERFACE_INCLUDE_DIRECTORIES>)
set(BRONDIX_ENGINE_DEPS box2d::box2d)
set(BRONDIX_FRAMEWORK_DEPS)
