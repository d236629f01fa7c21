# Read by CTest after the discovered test lists of a folder: gives the label
# "timing" to the cases that assert how long something takes or the rate of
# something. They run in the regular suite; the sanitized run, where every
# program is several times slower, leaves them out (ctest -LE timing).
set(_qz_timing_cases
  "^Process\\.ShellWaitResults$"
  "^Security\\.PasswordGuessingIsSlowedAndCut$"
  "^Backends/SqlLimits\\.(LongWriteDoesNotHoldTheStoreForItsDeadline|StoppingTheServiceInterruptsARunningQuery|NestedCallsTranslateLinearlyWithinTheLimits)/"
  "^Backends/DbMsgs\\.LongSelectStreamsWithoutBlockingOthers/"
  "^CheckInLink\\.SilentPeerDoesNotHoldUpTerminals$"
  "^ServiceProcess\\.TellsTheServiceManagerReadinessStatusAndLiveness$"
)
get_cmake_property(_qz_vars VARIABLES)
foreach(_qz_var IN LISTS _qz_vars)
  if(NOT _qz_var MATCHES "_TESTS$")
    continue()
  endif()
  foreach(_qz_test IN LISTS ${_qz_var})
    foreach(_qz_re IN LISTS _qz_timing_cases)
      if(_qz_test MATCHES "${_qz_re}")
        set_tests_properties("${_qz_test}" PROPERTIES LABELS timing)
        break()
      endif()
    endforeach()
  endforeach()
endforeach()
