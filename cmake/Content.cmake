# Until the content generator exists the resource folder is only created.
add_custom_target(content ALL COMMAND ${CMAKE_COMMAND} -E make_directory ${BRONDIX_RESOURCES_DIR})
