# Read by CTest after the discovered test lists of a folder: gives the label
# "timing" to the cases that assert how long something takes or the rate of
# something, and "resources" to those that measure a process's memory. They
# run in the regular suite; the sanitized run, where every program is several
# times slower and keeps freed memory in quarantine, leaves them out
# (ctest -LE "timing|resources").
set(_qz_timing_cases
  "^Process\\.ShellWaitResults$"
  "^Security\\.PasswordGuessingIsSlowedAndCut$"
  "^Backends/SqlLimits\\.(LongWriteDoesNotHoldTheStoreForItsDeadline|StoppingTheServiceInterruptsARunningQuery|NestedCallsTranslateLinearlyWithinTheLimits)/"
  "^Backends/DbMsgs\\.LongSelectStreamsWithoutBlockingOthers/"
  "^CheckInLink\\.SilentPeerDoesNotHoldUpTerminals$"
  "^ServiceProcess\\.TellsTheServiceManagerReadinessStatusAndLiveness$"
)
set(_qz_resources_cases
  "^Security\\.UnreadRepliesLeaveMemoryFlat$"
)
get_cmake_property(_qz_vars VARIABLES)
foreach(_qz_var IN LISTS _qz_vars)
  if(NOT _qz_var MATCHES "_TESTS$")
    continue()
  endif()
  foreach(_qz_test IN LISTS ${_qz_var})
    foreach(_qz_label IN ITEMS timing resources)
      foreach(_qz_re IN LISTS _qz_${_qz_label}_cases)
        if(_qz_test MATCHES "${_qz_re}")
          set_tests_properties("${_qz_test}" PROPERTIES LABELS ${_qz_label})
          break()
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()
