# Writes a help2man include file with a COMMANDS section: `nerid COMMAND --help` of each command, so that the manual
# page of nerid carries the details of every command as the tool itself tells them.
# Usage: cmake -DNERID=path/to/nerid -DOUT=file -P man_commands.cmake
execute_process(COMMAND ${NERID} --help OUTPUT_VARIABLE top RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NERID} --help failed")
endif()
# The command names: the lines under "Subcommands:".
string(REGEX MATCH "Subcommands:\n(.*)" listing "${top}")
string(REGEX MATCHALL "\n  ([a-z]+) " names "\n${CMAKE_MATCH_1}")
set(text "[COMMANDS]\n")
foreach(n ${names})
  string(STRIP "${n}" name)
  execute_process(COMMAND ${NERID} ${name} --help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NERID} ${name} --help failed")
  endif()
  # help2man reads lines starting with a blank as indented text, others as paragraphs.
  string(REGEX REPLACE "Usage: [^ ]*/nerid" "Usage: nerid" help "${help}")
  string(APPEND text ".SS \"nerid ${name}\"\n.nf\n${help}\n.fi\n")
endforeach()
file(WRITE ${OUT} "${text}")
