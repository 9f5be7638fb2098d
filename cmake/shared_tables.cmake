# The tables the window, the tools and the web page share live in JSON files beside the C++ that uses them (the page's
# engine imports the same files). These functions read such a file when CMake configures and write the C++ form of
# its table into the build tree (generated/<folder>/<name>.inc), so that an edit of the file reconfigures and
# rebuilds both faces and no copy is kept by hand.

set(NERID_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)

# OUT: TEXT as the body of a C++ string literal (backslashes and quotes escaped; UTF-8 passes as it is).
function(nerid_c_string OUT TEXT)
  string(REPLACE "\\" "\\\\" t "${TEXT}")
  string(REPLACE "\"" "\\\"" t "${t}")
  string(REPLACE "\n" "\\n" t "${t}")
  set(${OUT} "\"${t}\"" PARENT_SCOPE)
endfunction()

# OUT: the JSON pair [ru, en] at the path given as the C++ initialiser {"ru", "en"}.
function(nerid_json_pair OUT JSON)
  string(JSON ru GET "${JSON}" ${ARGN} 0)
  string(JSON en GET "${JSON}" ${ARGN} 1)
  nerid_c_string(ru "${ru}")
  nerid_c_string(en "${en}")
  set(${OUT} "{${ru}, ${en}}" PARENT_SCOPE)
endfunction()

# OUT: TEXT with its first letter upper case (a JSON name as part of a C++ name).
function(nerid_capitalize OUT TEXT)
  string(SUBSTRING ${TEXT} 0 1 first)
  string(TOUPPER ${first} first)
  string(SUBSTRING ${TEXT} 1 -1 rest)
  set(${OUT} "${first}${rest}" PARENT_SCOPE)
endfunction()

function(nerid_read_table OUT SOURCE)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${SOURCE})
  file(READ ${SOURCE} json)
  set(${OUT} "${json}" PARENT_SCOPE)
endfunction()

# Writes CONTENT to generated/NAME (only when it changed, so that nothing rebuilds for nothing). CONTENT is passed as
# one quoted argument: its semicolons are C++, not list separators.
function(nerid_write_generated NAME CONTENT)
  file(CONFIGURE OUTPUT ${NERID_GENERATED_DIR}/${NAME} CONTENT "${CONTENT}" @ONLY)
endfunction()

# base/texts.json -> base/texts_table.inc: kTexts (the numbered UI texts) and kUpdatedCount.
function(nerid_texts_table)
  nerid_read_table(json ${PROJECT_SOURCE_DIR}/base/texts.json)
  string(JSON n LENGTH "${json}" ui)
  set(rows "")
  math(EXPR last "${n} - 1")
  foreach(i RANGE ${last})
    nerid_json_pair(pair "${json}" ui ${i})
    string(APPEND rows "    ${pair},\n")
  endforeach()
  nerid_json_pair(count "${json}" updatedCount)
  string(CONCAT body "// Made by CMake from base/texts.json: edit that file, not this one.\n"
                      "const std::array<TextPair, ${n}> kTexts = {{\n${rows}}};\n"
                      "const TextPair kUpdatedCount = ${count};\n")
  nerid_write_generated(base/texts_table.inc "${body}")
endfunction()

# OUT: the C++ enumerator for the JSON field KEY of a row, or NONE when the row has no such field.
function(nerid_json_enum OUT JSON TYPE KEY NONE)
  string(JSON v ERROR_VARIABLE missing GET "${JSON}" ${KEY})
  if(missing)
    set(${OUT} "${NONE}" PARENT_SCOPE)
  else()
    set(${OUT} "${TYPE}::${v}" PARENT_SCOPE)
  endif()
endfunction()

# OUT: the JSON boolean field KEY of a row as C++ (true, false), or std::nullopt when the row has no such field.
function(nerid_json_bool OUT JSON KEY)
  string(JSON v ERROR_VARIABLE missing GET "${JSON}" ${KEY})
  if(missing)
    set(${OUT} "std::nullopt" PARENT_SCOPE)
  elseif(v)
    set(${OUT} "true" PARENT_SCOPE)
  else()
    set(${OUT} "false" PARENT_SCOPE)
  endif()
endfunction()

# bootloader/fail_reasons.json -> bootloader/fail_reason_table.inc: the probe rule, the reason rule, the words.
function(nerid_fail_reason_table)
  nerid_read_table(json ${PROJECT_SOURCE_DIR}/bootloader/fail_reasons.json)
  set(probe "")
  string(JSON n LENGTH "${json}" probe)
  math(EXPR last "${n} - 1")
  foreach(i RANGE ${last})
    string(JSON row GET "${json}" probe ${i})
    nerid_json_bool(answered "${row}" answered)
    nerid_json_bool(same "${row}" sameDevice)
    nerid_json_enum(open "${row}" TPortFault open std::nullopt)
    nerid_json_enum(finding "${row}" TProbeFinding finding "")
    string(APPEND probe "    {${answered}, ${same}, ${open}, ${finding}},\n")
  endforeach()
  set(rule "")
  string(JSON n LENGTH "${json}" rule)
  math(EXPR last "${n} - 1")
  foreach(i RANGE ${last})
    string(JSON row GET "${json}" rule ${i})
    nerid_json_enum(end "${row}" TProgEnd end std::nullopt)
    nerid_json_enum(open "${row}" TPortFault open std::nullopt)
    nerid_json_enum(finding "${row}" TProbeFinding finding std::nullopt)
    nerid_json_enum(reason "${row}" TFailReason reason "")
    string(APPEND rule "    {${end}, ${open}, ${finding}, ${reason}},\n")
  endforeach()
  set(words "")
  string(JSON n LENGTH "${json}" words)
  math(EXPR last "${n} - 1")
  foreach(i RANGE ${last})
    string(JSON name MEMBER "${json}" words ${i})
    nerid_json_pair(pair "${json}" words ${name})
    string(APPEND words "    {TFailReason::${name}, ${pair}},\n")
  endforeach()
  nerid_json_pair(notReset "${json}" notReset)
  string(CONCAT body "// Made by CMake from bootloader/fail_reasons.json: edit that file, not this one.\n"
                      "const TProbeRow kProbeRule[] = {\n${probe}};\n"
                      "const TReasonRow kReasonRule[] = {\n${rule}};\n"
                      "const TReasonWordsRow kReasonWords[] = {\n${words}};\n"
                      "const TWordPair kNotResetWords = ${notReset};\n")
  nerid_write_generated(bootloader/fail_reason_table.inc "${body}")
endfunction()

# serial/exchange.json -> serial/exchange_numbers.inc: the exchange's numbers as constants.
function(nerid_exchange_table)
  nerid_read_table(json ${PROJECT_SOURCE_DIR}/serial/exchange.json)
  set(body "// Made by CMake from serial/exchange.json: edit that file, not this one.\n")
  string(JSON baud GET "${json}" baud)
  string(JSON tries GET "${json}" triesPerLine)
  string(JSON pause GET "${json}" resetPauseMs)
  string(JSON bits GET "${json}" sendWait byteTimeBits)
  string(JSON per GET "${json}" sendWait perByte)
  string(JSON framing GET "${json}" sendWait framingBytes)
  string(JSON gapBuffer GET "${json}" replyGap bufferTimes)
  string(JSON gapLatency GET "${json}" replyGap latencyTimes)
  string(APPEND body "inline constexpr std::uint32_t kLineBaud = ${baud};\n"
                     "inline constexpr int kTriesPerLine = ${tries};\n"
                     "inline constexpr std::uint32_t kResetPauseMs = ${pause};\n"
                     "inline constexpr double kByteTimeBits = ${bits};\n"
                     "inline constexpr double kSendWaitPerByte = ${per};\n"
                     "inline constexpr std::int64_t kSendWaitFramingBytes = ${framing};\n"
                     "inline constexpr std::uint32_t kReplyGapBufferTimes = ${gapBuffer};\n"
                     "inline constexpr std::uint32_t kReplyGapLatencyTimes = ${gapLatency};\n")
  foreach(s searchSession progSession)
    set(v "")
    foreach(f TimeOut ReadCount BetPacks Dublicate DublWait)
      string(SUBSTRING ${f} 0 1 first)
      string(TOLOWER ${first} first)
      string(SUBSTRING ${f} 1 -1 rest)
      string(JSON x GET "${json}" ${s} ${first}${rest})
      list(APPEND v ".${f} = ${x}")
    endforeach()
    list(JOIN v ", " v)
    nerid_capitalize(name ${s})
    string(APPEND body "inline constexpr TSessionParams k${name}{${v}};\n")
  endforeach()
  nerid_write_generated(serial/exchange_numbers.inc "${body}")
endfunction()

# base/kinds.json -> base/kinds/<Type>.inc: each kind's enumerators (CMake reads them in the order of their names),
# each with what it means; the header that declares the enumeration includes them between its braces. And
# base/kinds/<Type>_names.inc: the pairs {"Name", <Type>::Name}, for a map from the names the shared cases use.
function(nerid_kinds_table)
  nerid_read_table(json ${PROJECT_SOURCE_DIR}/base/kinds.json)
  string(JSON types LENGTH "${json}")
  math(EXPR last "${types} - 1")
  foreach(t RANGE ${last})
    string(JSON type MEMBER "${json}" ${t})
    if(type STREQUAL "about")
      continue()
    endif()
    string(JSON n LENGTH "${json}" ${type})
    math(EXPR lastName "${n} - 1")
    set(body "// Made by CMake from base/kinds.json: edit that file, not this one.\n")
    set(names "${body}")
    foreach(i RANGE ${lastName})
      string(JSON name MEMBER "${json}" ${type} ${i})
      string(JSON meaning GET "${json}" ${type} ${name})
      string(APPEND body "    ${name}, // ${meaning}\n")
      string(APPEND names "    {\"${name}\", ${type}::${name}},\n")
    endforeach()
    nerid_write_generated(base/kinds/${type}.inc "${body}")
    nerid_write_generated(base/kinds/${type}_names.inc "${names}")
  endforeach()
endfunction()

# OUT: the JSON list of [from, to] hex byte ranges at the path given, as C++ initialisers {0xFROM, 0xTO}.
function(nerid_json_ranges OUT JSON)
  string(JSON n LENGTH "${JSON}" ${ARGN})
  math(EXPR last "${n} - 1")
  set(rows "")
  foreach(i RANGE ${last})
    string(JSON from GET "${JSON}" ${ARGN} ${i} 0)
    string(JSON to GET "${JSON}" ${ARGN} ${i} 1)
    string(APPEND rows "{0x${from}, 0x${to}}, ")
  endforeach()
  set(${OUT} "${rows}" PARENT_SCOPE)
endfunction()

# base/cp1251.json -> base/cp1251_table.inc: kUpper (the upper half's characters) and the letter ranges by which a
# name chooses its language.
function(nerid_cp1251_table)
  nerid_read_table(json ${PROJECT_SOURCE_DIR}/base/cp1251.json)
  string(JSON n LENGTH "${json}" upper)
  if(NOT n EQUAL 128)
    message(FATAL_ERROR "base/cp1251.json: the upper half has ${n} characters, not 128")
  endif()
  set(upper "")
  foreach(i RANGE 127)
    string(JSON c GET "${json}" upper ${i})
    string(APPEND upper "0x${c}, ")
    math(EXPR col "${i} % 16")
    if(col EQUAL 15)
      string(APPEND upper "\n")
    endif()
  endforeach()
  nerid_json_ranges(latin "${json}" latin)
  nerid_json_ranges(cyrillic "${json}" cyrillic)
  string(CONCAT body "// Made by CMake from base/cp1251.json: edit that file, not this one.\n"
                      "const std::uint16_t kUpper[128] = {\n${upper}};\n"
                      "const TByteRange kLatin[] = {${latin}};\n"
                      "const TByteRange kCyrillic[] = {${cyrillic}};\n")
  nerid_write_generated(base/cp1251_table.inc "${body}")
endfunction()

# app/window/row_looks.json -> app/window/row_looks.inc: kRowLooks, one row look per device state.
function(nerid_row_looks_table)
  nerid_read_table(json ${PROJECT_SOURCE_DIR}/app/window/row_looks.json)
  string(JSON n LENGTH "${json}")
  math(EXPR last "${n} - 1")
  set(rows "")
  foreach(i RANGE ${last})
    string(JSON state MEMBER "${json}" ${i})
    if(state STREQUAL "about")
      continue()
    endif()
    string(JSON row GET "${json}" ${state})
    string(JSON words GET "${row}" words)
    if(words STREQUAL "null" OR words STREQUAL "")
      set(words 0)
    endif()
    string(JSON colour GET "${row}" colour)
    nerid_capitalize(colour ${colour})
    nerid_json_bool(checked "${row}" checked)
    nerid_json_bool(takes "${row}" takesClick)
    nerid_json_bool(live "${row}" rowLive)
    nerid_json_bool(reason "${row}" reason)
    if(reason STREQUAL "std::nullopt")
      set(reason false)
    endif()
    string(APPEND rows "    {TDeviceState::${state}, ${words}, TRowColour::${colour}, ${checked}, ${takes}, ${live}, ${reason}},\n")
  endforeach()
  string(CONCAT body "// Made by CMake from app/window/row_looks.json: edit that file, not this one.\n"
                      "const TRowLook kRowLooks[] = {\n${rows}};\n")
  nerid_write_generated(app/window/row_looks.inc "${body}")
endfunction()

# core/diagnosis.json -> core/diagnosis_words.inc: the native face's words of the search's diagnosis, one constant
# kWords<Name> {ru, en} per entry of its "native" part (the page takes its own part of the same file).
function(nerid_diagnosis_table)
  nerid_read_table(json ${PROJECT_SOURCE_DIR}/core/diagnosis.json)
  string(JSON n LENGTH "${json}" native)
  math(EXPR last "${n} - 1")
  set(body "// Made by CMake from core/diagnosis.json: edit that file, not this one.\n")
  foreach(i RANGE ${last})
    string(JSON name MEMBER "${json}" native ${i})
    nerid_json_pair(pair "${json}" native ${name})
    nerid_capitalize(name ${name})
    string(APPEND body "const TWords kWords${name} = ${pair};\n")
  endforeach()
  nerid_write_generated(core/diagnosis_words.inc "${body}")
endfunction()

# app/window/timers.json -> app/window/timer_step.inc: kTimerStepMs, the step of the window's timers.
function(nerid_timers_table)
  nerid_read_table(json ${PROJECT_SOURCE_DIR}/app/window/timers.json)
  string(JSON step GET "${json}" stepMs)
  string(CONCAT body "// Made by CMake from app/window/timers.json: edit that file, not this one.\n"
                      "inline constexpr unsigned kTimerStepMs = ${step};\n")
  nerid_write_generated(app/window/timer_step.inc "${body}")
endfunction()
