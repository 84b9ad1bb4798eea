# Assembles the relocatable folder: run with -DBUNDLE_DIR -DEXECUTABLE -DSOURCE_DIR -DTESSDATA_DIR.
#   <bundle>/ovra
#   <bundle>/resources/engine/ovra-engine-all.jar
#   <bundle>/resources/engine/jre/            (jlinked Java runtime)
#   <bundle>/resources/libs/pdfium/lib/libpdfium.so
#   <bundle>/resources/tessdata/              (the OCR languages the recogniser maps hints to, and osd)
#   <bundle>/resources/ovra.desktop, <bundle>/resources/icons/
#   <bundle>/.ovra-bundle                     (marks a folder the updater may replace)
cmake_minimum_required(VERSION 3.25)

if(DEFINED ENV{OVRA_ENGINE_JAR} AND NOT "$ENV{OVRA_ENGINE_JAR}" STREQUAL "")
  set(jar "$ENV{OVRA_ENGINE_JAR}")
else()
  set(jar "${SOURCE_DIR}/engine/target/ovra-engine-all.jar")
endif()
set(pdfium "${SOURCE_DIR}/resources/libs/pdfium/lib/libpdfium.so")
foreach(required "${jar}" "${pdfium}")
  if(NOT EXISTS "${required}")
    message(FATAL_ERROR "bundle: ${required} is missing (build the engine and install pdfium first)")
  endif()
endforeach()

file(REMOVE_RECURSE "${BUNDLE_DIR}")
file(MAKE_DIRECTORY "${BUNDLE_DIR}/resources/engine" "${BUNDLE_DIR}/resources/libs/pdfium/lib")
file(COPY "${EXECUTABLE}" DESTINATION "${BUNDLE_DIR}" FILE_PERMISSIONS
     OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# Debug information stays in the build tree; the bundle carries the program only.
find_program(STRIP strip)
if(STRIP)
  execute_process(COMMAND "${STRIP}" --strip-debug "${BUNDLE_DIR}/ovra" RESULT_VARIABLE rc)
endif()
file(COPY "${jar}" DESTINATION "${BUNDLE_DIR}/resources/engine" FOLLOW_SYMLINK_CHAIN)
get_filename_component(jar_name "${jar}" NAME)
if(NOT jar_name STREQUAL "ovra-engine-all.jar")
  file(RENAME "${BUNDLE_DIR}/resources/engine/${jar_name}" "${BUNDLE_DIR}/resources/engine/ovra-engine-all.jar")
endif()
file(COPY "${pdfium}" DESTINATION "${BUNDLE_DIR}/resources/libs/pdfium/lib" FOLLOW_SYMLINK_CHAIN)
# Every language a hint can select, English, which recognition without a hint needs, and the script detection
# (osd) that decides when a page without a hint is read in Chinese, Japanese or Korean.
file(MAKE_DIRECTORY "${BUNDLE_DIR}/resources/tessdata")
foreach(language eng deu fra spa jpn kor chi_sim chi_tra osd)
  set(data "${TESSDATA_DIR}/${language}.traineddata")
  if(EXISTS "${data}")
    file(COPY "${data}" DESTINATION "${BUNDLE_DIR}/resources/tessdata" FOLLOW_SYMLINK_CHAIN)
  elseif(language STREQUAL "eng")
    message(FATAL_ERROR "bundle: ${data} is missing (install tesseract-ocr-eng)")
  endif()
endforeach()
file(COPY "${SOURCE_DIR}/resources/ovra.desktop" DESTINATION "${BUNDLE_DIR}/resources")
file(COPY "${SOURCE_DIR}/resources/icons" DESTINATION "${BUNDLE_DIR}/resources")

# The Java runtime: only the modules the engine needs.
find_program(JDEPS jdeps)
find_program(JLINK jlink REQUIRED)
# Looked up by name at run time, so no static analysis finds them: charsets and crypto for PDF text
# and encryption, Unsafe for libraries that use it.
set(runtime_modules "jdk.charsets,jdk.crypto.ec,jdk.unsupported,jdk.zipfs,java.naming,java.management")
set(modules "java.base,java.desktop,java.xml,java.logging,java.sql,java.scripting,${runtime_modules}")
if(JDEPS)
  execute_process(
    COMMAND "${JDEPS}" --multi-release 17 --ignore-missing-deps --print-module-deps "${BUNDLE_DIR}/resources/engine/ovra-engine-all.jar"
    OUTPUT_VARIABLE found RESULT_VARIABLE rc ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(rc EQUAL 0 AND NOT found STREQUAL "")
    set(modules "${found},${runtime_modules}")
  endif()
endif()
execute_process(
  COMMAND "${JLINK}" --add-modules "${modules}" --output "${BUNDLE_DIR}/resources/engine/jre"
          --strip-debug --no-header-files --no-man-pages --compress=2
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "bundle: jlink failed")
endif()

file(TOUCH "${BUNDLE_DIR}/.ovra-bundle")
message(STATUS "bundle: ${BUNDLE_DIR}")
