#pragma once
// The command bodies of the command interface that the table calls directly. Each takes the values the table
// declares for it, already read, and answers.
#include "commands/command_table.h"

namespace voxantra::bodies {

// Settings and state.
Reply load_config(CommandCall& call);
Reply save_config(CommandCall& call);
Reply get_settings(CommandCall& call);
Reply set_settings(CommandCall& call);
Reply get_engine_state(CommandCall& call);

// Audio devices and application lists.
Reply get_running_apps(CommandCall& call);

// Equalizer settings files.
Reply eq_load_settings(CommandCall& call);
Reply eq_save_settings(CommandCall& call);
Reply eq_load_advanced_settings(CommandCall& call);
Reply eq_save_advanced_settings(CommandCall& call);
Reply eq_apply_persisted(CommandCall& call);

// Application.
Reply restart_app(CommandCall& call);
Reply diag_log(CommandCall& call);

}  // namespace voxantra::bodies
