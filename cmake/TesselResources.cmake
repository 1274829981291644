# Resources of the modules: message tables and string tables, compiled by the
# resource compiler on Windows and carried as records in the module's
# resource section on the host (platform/host/resource_section.h).  Both
# builds get the same bytes from one generator.
#
# The generators run on the build machine.  The host build builds them as
# targets; the cross build compiles them with the build machine's own
# compiler.
if(WIN32)
  enable_language(RC)
  find_program(TESSEL_BUILD_CXX NAMES g++ c++ clang++ REQUIRED NO_CMAKE_FIND_ROOT_PATH)
endif()

# tessel_build_tool(name) builds tools/<name>.cpp for the build machine and
# sets TESSEL_TOOL_<name> to the command that runs it.
function(tessel_build_tool name)
  set(source ${PROJECT_SOURCE_DIR}/tools/${name}.cpp)
  if(WIN32)
    set(tool ${CMAKE_BINARY_DIR}/tools/${name})
    add_custom_command(
      OUTPUT ${tool}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/tools
      COMMAND ${TESSEL_BUILD_CXX} -std=c++20 -O1 -o ${tool} ${source}
      DEPENDS ${source}
      COMMENT "Building ${name} for the build machine")
    add_custom_target(tessel_${name} DEPENDS ${tool})
    set(TESSEL_TOOL_${name} ${tool} PARENT_SCOPE)
  else()
    add_executable(tessel_${name} ${source})
    target_compile_options(tessel_${name} PRIVATE -Wall -Wextra -Werror)
    set(TESSEL_TOOL_${name} $<TARGET_FILE:tessel_${name}> PARENT_SCOPE)
  endif()
endfunction()

tessel_build_tool(make_message_table)
tessel_build_tool(make_string_table)

# tessel_message_table(target LOW n HIGH n TEXT text)
# Gives `target` a message table (type 11, name 1, neutral language) whose
# identifiers LOW to HIGH all carry TEXT (\r and \n written as such).
function(tessel_message_table target)
  cmake_parse_arguments(ARG "" "LOW;HIGH;TEXT" "" ${ARGN})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_messages)
  set(bin ${dir}/message_table.bin)
  set(record ${dir}/message_table_record.cpp)
  add_custom_command(
    OUTPUT ${bin} ${record}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${TESSEL_TOOL_make_message_table} ${ARG_LOW} ${ARG_HIGH} "${ARG_TEXT}" ${bin} ${record}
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

# tessel_string_table(target SOURCE file)
# Gives `target` the string table of the UTF-8 source `file` ("<number>
# <text>" lines, see tools/make_string_table.cpp), in blocks of sixteen
# strings (type 6, neutral language) as LoadStringA reads them.
function(tessel_string_table target)
  cmake_parse_arguments(ARG "" "SOURCE" "" ${ARGN})
  get_filename_component(source ${ARG_SOURCE} ABSOLUTE)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_strings)
  set(rc ${dir}/string_table.rc)
  set(records ${dir}/string_table_records.cpp)
  add_custom_command(
    OUTPUT ${rc} ${records}
    COMMAND ${TESSEL_TOOL_make_string_table} ${source} ${dir} ${target}_string_block
    DEPENDS tessel_make_string_table ${PROJECT_SOURCE_DIR}/tools/make_string_table.cpp ${source}
    COMMENT "Generating the string table of ${target}"
    VERBATIM)
  if(WIN32)
    target_sources(${target} PRIVATE ${rc})
  else()
    target_sources(${target} PRIVATE ${records})
  endif()
endfunction()
