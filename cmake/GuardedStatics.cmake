# SPDX-License-Identifier: Apache-2.0
# The library and every C++ kit driver are refused at link when one of
# their objects references the runtime's guarded-static entry (see
# scripts/link-without-guarded-statics.sh for why).
if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(VORN_GUARD_SYMBOL ___cxa_guard_acquire)  # 32-bit Windows decorates C names
else()
  set(VORN_GUARD_SYMBOL __cxa_guard_acquire)
endif()
set(VORN_GUARD_LAUNCHER ${PROJECT_SOURCE_DIR}/scripts/link-without-guarded-statics.sh)

function(vorn_refuse_guarded_statics target)
  if(NOT WIN32)
    return()  # the rule is the Windows runtime release's
  endif()
  set_target_properties(${target} PROPERTIES
    RULE_LAUNCH_LINK "${VORN_GUARD_LAUNCHER} ${VORN_GUARD_SYMBOL}")
endfunction()
