# Recorded sessions replayed on the simulated PC: NAME, trace, outcome box.
# Record one with tests/trace/record.sh.
fw_replay(ti_upgrade ti_upgrade.trace "UPGRADE SUCCESSFUL!!")
