# Writes the control's registration for every user: vxregsvr registers the built library in a
# scratch registry, and the built path is replaced by the installed one.
#   cmake -DREGSVR=... -DLIBRARY=... -DINSTALLED=... -DOUTPUT=... -P SystemRegistration.cmake
get_filename_component(scratch ${OUTPUT}.scratch ABSOLUTE)
file(REMOVE_RECURSE ${scratch})
file(MAKE_DIRECTORY ${scratch})
set(ENV{VX_REGISTRY_DIR} ${scratch})
execute_process(COMMAND ${REGSVR} ${LIBRARY} RESULT_VARIABLE failed OUTPUT_QUIET)
if(failed)
  message(FATAL_ERROR "vxregsvr could not register ${LIBRARY}")
endif()
file(READ ${scratch}/HKEY_CLASSES_ROOT.reg hive)
string(REPLACE ${LIBRARY} ${INSTALLED} hive "${hive}")
file(WRITE ${OUTPUT} "${hive}")
file(REMOVE_RECURSE ${scratch})
