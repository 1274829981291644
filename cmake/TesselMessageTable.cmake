# tessel_message_table(target LOW n HIGH n TEXT text)
# Gives `target` a message table whose identifiers LOW to HIGH all carry
# TEXT (\r and \n written as such), generated at build time by
# tools/make_message_table.cpp: on Windows a resource (type 11, name 1,
# neutral language) compiled by the resource compiler, on the host the same
# bytes as a resource record in the module's resource section.
#
# The generator runs on the build machine.  The host build builds it as a
# target; the cross build compiles it with the build machine's own compiler.
if(WIN32)
  enable_language(RC)
  find_program(TESSEL_BUILD_CXX NAMES g++ c++ clang++ REQUIRED NO_CMAKE_FIND_ROOT_PATH)
  set(_tessel_generator ${CMAKE_BINARY_DIR}/tools/make_message_table)
  add_custom_command(
    OUTPUT ${_tessel_generator}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/tools
    COMMAND ${TESSEL_BUILD_CXX} -std=c++20 -O1 -o ${_tessel_generator}
            ${PROJECT_SOURCE_DIR}/tools/make_message_table.cpp
    DEPENDS ${PROJECT_SOURCE_DIR}/tools/make_message_table.cpp
    COMMENT "Building the message-table generator for the build machine")
  add_custom_target(tessel_make_message_table DEPENDS ${_tessel_generator})
  set(TESSEL_MESSAGE_TABLE_GENERATOR ${_tessel_generator})
else()
  add_executable(tessel_make_message_table ${PROJECT_SOURCE_DIR}/tools/make_message_table.cpp)
  target_compile_options(tessel_make_message_table PRIVATE -Wall -Wextra -Werror)
  set(TESSEL_MESSAGE_TABLE_GENERATOR $<TARGET_FILE:tessel_make_message_table>)
endif()

function(tessel_message_table target)
  cmake_parse_arguments(ARG "" "LOW;HIGH;TEXT" "" ${ARGN})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_messages)
  set(bin ${dir}/message_table.bin)
  set(record ${dir}/message_table_record.cpp)
  add_custom_command(
    OUTPUT ${bin} ${record}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${TESSEL_MESSAGE_TABLE_GENERATOR} ${ARG_LOW} ${ARG_HIGH} "${ARG_TEXT}" ${bin} ${record}
            ${target}_message_table
    DEPENDS tessel_make_message_table ${PROJECT_SOURCE_DIR}/tools/make_message_table.cpp
    COMMENT "Generating the message table of ${target}"
    VERBATIM)
  if(WIN32)
    set(rc ${dir}/message_table.rc)
    file(CONFIGURE OUTPUT ${rc} CONTENT "LANGUAGE 0, 0\n1 11 \"${bin}\"\n")
    set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${bin})
    target_sources(${target} PRIVATE ${rc})
  else()
    target_sources(${target} PRIVATE ${record})
  endif()
endfunction()
