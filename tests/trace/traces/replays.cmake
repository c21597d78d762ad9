# Recorded sessions replayed on the simulated PC: NAME, trace, outcome box.
# Record one with tests/trace/record.sh.
fw_replay(ti_upgrade ti_upgrade.trace "UPGRADE SUCCESSFUL!!")
fw_replay(rockwell_upgrade rockwell_upgrade.trace "UPGRADE SUCCESSFUL!!")
fw_replay(isdn_upgrade isdn_upgrade.trace "UPGRADE SUCCESSFUL!!")
fw_replay(lucent_upgrade lucent_upgrade.trace "UPGRADE SUCCESSFUL!!")
fw_replay(ti_silent_after_line_50 ti_silent_after_line_50.trace "UPGRADE ERROR !!")
fw_replay(lucent_nok_three_times lucent_nok_three_times.trace "UPGRADE SUCCESSFUL!!")
fw_replay(rockwell_wrong_chip rockwell_wrong_chip.trace "Wrong IC TYPE !!")
# ti_upgrade with the tool's '{' of AT{A} edited into '[': strict replay
# stops at that byte.
fw_replay(ti_edited ti_edited.trace "UPGRADE ERROR !!" MISMATCH_AT 25)
# Traces the tool wrote itself (fwupgrade --sim=N --batch --trace=FILE):
# with its step marks and the modem lines it saw (DCD during the transfer).
fw_replay(isdn_sim_tool_trace isdn_sim_tool_trace.trace "UPGRADE SUCCESSFUL!!")
fw_replay(lucent_sim_tool_trace lucent_sim_tool_trace.trace "UPGRADE SUCCESSFUL!!")
