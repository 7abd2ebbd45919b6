# The content generator is a host tool: built without sanitizers and optimised whatever the build type,
# then run into the resource folder. It re-runs only when the generator itself changes.
file(GLOB content_srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/content/*.cpp)
list(FILTER content_srcs EXCLUDE REGEX ".*/main\\.cpp$")
add_library(brondix_content_lib STATIC ${content_srcs})
target_include_directories(brondix_content_lib PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(brondix_content_lib PUBLIC PkgConfig::CAIRO PkgConfig::PLIST PkgConfig::SNDFILE
  PNG::PNG JPEG::JPEG Freetype::Freetype Threads::Threads)
add_executable(brondix-content ${PROJECT_SOURCE_DIR}/tools/content/main.cpp)
target_link_libraries(brondix-content PRIVATE brondix_content_lib)
foreach(t brondix_content_lib brondix-content)
  set_target_properties(${t} PROPERTIES COMPILE_OPTIONS "-Wall;-Wextra;-O2" LINK_OPTIONS "")
endforeach()

set(BRONDIX_CONTENT_STAMP ${BRONDIX_RESOURCES_DIR}/.content-stamp)
set(BRONDIX_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
add_custom_command(
  OUTPUT ${BRONDIX_CONTENT_STAMP} ${BRONDIX_GENERATED_DIR}/QNFPSImages.h
  COMMAND ${CMAKE_COMMAND} -E make_directory ${BRONDIX_RESOURCES_DIR} ${BRONDIX_GENERATED_DIR}
  COMMAND brondix-content ${BRONDIX_RESOURCES_DIR} ${BRONDIX_CONTENT_STAMP}
          ${BRONDIX_GENERATED_DIR}/QNFPSImages.h
  DEPENDS brondix-content
  COMMENT "Generating the game's content"
  VERBATIM)
add_custom_target(content ALL DEPENDS ${BRONDIX_CONTENT_STAMP})

# Code that compiles in generated data (the statistics digits) links this: include path plus build order.
add_library(brondix_generated INTERFACE)
target_include_directories(brondix_generated INTERFACE ${BRONDIX_GENERATED_DIR})
add_dependencies(brondix_generated content)
