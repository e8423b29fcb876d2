# The test files of tests/ grouped into a few test programs, one per subsystem or two: linking
# every file into a program of its own cost most of the build. A group is "NAME|file stems"; a
# file no group names goes into misc_tests, so a new test file needs no line here to run.
# Tests that measure real-time output, need the real-time a desktop's broker grants one user for
# all their programs at once, or wait on a compositor run alone (serial); tests that
# compile or play every effect from an empty shader cache, and the look at every page in every
# language, get a longer limit (slow). Files that
# drive the web view link its code, which only their groups load.
set(BW_TEST_GROUPS
  "base_tests|file_change file_changes dev_log folders gzip json png program_names write_queue include_order
    memory_release program_files
    layers http_client private_base launch_process single_instance shared_buffer service_urls
    text system_library digest file_read thread_priority unseen_file descriptors built_objects
    docs_paths"
  "settings_tests|settings_app settings_enums settings_load settings_normalize
    settings_play_choice settings_random_model settings_records settings_save catalog autostart
    runtime_state state_loading l10n l10n_tables"
  "render_tests|gpu_device gpu_prelude gpu_recorder shader_cache glyphs render_frames
    effect_warmup overlay_shaders tracks hash pipeline_cache"
  "effects_tests|abyss ascii bloom chroma collage confetti dust flux mower portal prism scan
    shield spectrum sticker tv effect_helpers"
  "audio_tests|audio_engine audio_output dsp mixer stretch sounds sounds_abyss sounds_ascii
    sounds_bloom sounds_chroma sounds_collage sounds_confetti sounds_dust sounds_flux
    sounds_portal sounds_prism sounds_scan sounds_shield sounds_spectrum sounds_sticker"
  "random_tests|random_editor random_gtk_clipboard random_model_json random_pick
    random_preset_link random_presets random_selection random_uuid"
  "history_tests|history_commands history_diagnostics history_publish history_records
    history_store theater_export theater_stats theater_ticket theater_windows ticket_encoder"
  "online_tests|updater updater_fetch updater_wiring update_install update_release changelog
    sync_profile_mapping sync_profile sync_protocol sync_service sync_state sync_wiring
    account_store secret_account_store usage_upload feedback settings_backup"
  "setup_tests|setup_options setup_paint setup_window install_record install_steps
    installer_bundle uninstall own_data_files"
  "overlay_tests|overlay_engine overlay_thread standby standby_play_frames preview_stage
    close_handling own_window_close window_sweep watcher x11_capture x11_pacing
    x11_window_events x11_window_queries x11_window_system shell_x11 recording_wiring
    realtime_kit x11_stand_in stand_in_switch"
  "shell_tests|cli main_loop main_wait onboarding guide_turn timed_work startup_faults
    startup_order tray tray_icon ui_assets ui_bridge ui_page_table ui_page_window ui_state
    panel_commands live_pages test_modes"
  "webview_tests|page_host_shots pages_on_desktop panel_pages stage_window_x11
    webview_shared_buffer webview page_first_frame guide_pointer"
  "e2e_tests|full_disk_e2e installer_e2e page_module_e2e update_install_e2e updater_e2e
    usage_e2e hostile_files_e2e interrupted_writes_e2e"
  "desktop_serial_tests|audio_pulse x11_overlay_window overlay_x11 wiring_e2e page_windows_e2e
    theater_e2e sync_e2e guide_e2e language_e2e webview_host_e2e panel_screen_e2e
    realtime_share_e2e realtime_e2e stand_in_e2e"
  "slow_tests|test_modes_live warmup random_e2e theater_export_e2e"
  "look_tests|pages_look")
set(BW_SERIAL_GROUPS desktop_serial_tests)
set(BW_SLOW_GROUPS slow_tests look_tests)
# Groups whose cases take longest start first, so that on two cores no long case is left to run
# alone at the end (after a first run CTest orders by the times it measured).
set(BW_LONG_GROUPS slow_tests e2e_tests look_tests)

# A group's files are compiled together, sixteen at a time (a unity build): the test framework's,
# the JSON library's and the standard library's templates are then compiled once a batch instead
# of once a file (two batches of eight cost half as much again as one of sixteen). A file whose
# helpers share a name with another file's of its group keeps them in a namespace named after it
# (bw::abyss_test).
set(BW_TEST_UNITY_BATCH 16)

# bw_test_group_of(<stem> <out-var>): the group a test file belongs to.
function(bw_test_group_of stem out)
  foreach(entry IN LISTS BW_TEST_GROUPS)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 group)
    list(GET parts 1 members)
    string(REGEX REPLACE "[ \n]+" ";" members "${members}")
    if(stem IN_LIST members)
      set(${out} ${group} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} misc_tests PARENT_SCOPE)
endfunction()
