// The native dialogs of the GTK host: a message box, and the file choosers for open and save.
#include "base/chosen_paths.h"
#include "host/gtk_support.h"
#include "host/gtk_window.h"

namespace voxantra {
namespace {

using ChooserDone = std::function<void(GtkFileChooser*, bool accepted)>;

// A chooser asked for without a title names its task, not the program.
const char* default_title(GtkFileChooserAction action) {
  switch (action) {
    case GTK_FILE_CHOOSER_ACTION_SAVE: return "Save File";
    case GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER: return "Select Folder";
    default: return "Open File";
  }
}

// Builds the chooser from the request, shows it and returns at once; the answer comes later
// through the "response" handler. The request is read only before the return, so a reference is
// enough, while `done` moves into a box that lives as long as that handler.
void run_file_chooser(GtkWindow* parent, GtkFileChooserAction action, const FileDialogRequest& request,
                      ChooserDone done) {
  GtkFileChooserNative* native = gtk_file_chooser_native_new(
      request.title.empty() ? default_title(action) : request.title.c_str(), parent, action, nullptr, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(native);
  gtk_file_chooser_set_select_multiple(chooser, request.multiple);
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  for (const auto& f : request.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    // The pattern adds the dot itself, so an extension is given without one: "png" becomes
    // "*.png".
    for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
  if (!request.default_path.empty()) {
    // For "/home/u/notes.txt" these give "/home/u" and "notes.txt". A bare "notes.txt" has the
    // directory ".", which names no folder to start in, so the folder is set for absolute paths
    // alone, while a save still gets the suggested name.
    GText dir(g_path_get_dirname(request.default_path.c_str()));
    GText base(g_path_get_basename(request.default_path.c_str()));
    if (g_path_is_absolute(request.default_path.c_str())) gtk_file_chooser_set_current_folder(chooser, dir.get());
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE) gtk_file_chooser_set_current_name(chooser, base.get());
  }
  connect_boxed(native, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer p) {
                  unbox<ChooserDone>(p)(GTK_FILE_CHOOSER(d), response == GTK_RESPONSE_ACCEPT);
                  // Drops the reference that gtk_file_chooser_native_new returned, which kept the
                  // chooser alive while it was showing. It comes after the callback, which still
                  // reads the chosen names from the chooser.
                  g_object_unref(d);
                }),
                std::move(done));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

}  // namespace

// The dialog is modal but nothing waits here: `done` runs from the response handler, whatever the
// response, so closing the dialog without pressing OK also counts as done.
void GtkHostOperations::message_dialog(MessageDialogRequest request, std::function<void()> done) {
  on_main_thread([live = live_, request = std::move(request), done = std::move(done)] {
    GtkMessageType type = request.kind == "error"     ? GTK_MESSAGE_ERROR
                          : request.kind == "warning" ? GTK_MESSAGE_WARNING
                                                      : GTK_MESSAGE_INFO;
    // The message goes in as an argument to "%s" because GTK reads this parameter as a printf
    // format; a text such as "100% sure" would otherwise be parsed for conversions.
    GtkWidget* dialog =
        gtk_message_dialog_new(live->window, GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s", request.message.c_str());
    if (!request.title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
    using Done = std::function<void()>;
    connect_boxed(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint, gpointer p) {
                    unbox<Done>(p)();
                    gtk_widget_destroy(GTK_WIDGET(d));
                  }),
                  Done(done));
    // `done` is copied into the box because the captures of a non-mutable lambda are const and
    // can't be moved from.
    gtk_widget_show(dialog);
  });
}

void GtkHostOperations::open_dialog(FileDialogRequest request,
                                    std::function<void(std::optional<std::vector<std::string>>)> done) {
  on_main_thread([live = live_, request = std::move(request), done = std::move(done)] {
    auto action = request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    run_file_chooser(live->window, action, request, [done](GtkFileChooser* chooser, bool accepted) {
      // A cancelled dialog answers nullopt, which the caller can tell from an accepted one that
      // gave a list.
      if (!accepted) return done(std::nullopt);
      std::vector<std::string> paths;
      // GTK hands over both the list and its strings: each string is freed in the loop once
      // copied, the list nodes after it.
      GSList* files = gtk_file_chooser_get_filenames(chooser);
      for (GSList* f = files; f; f = f->next) {
        paths.emplace_back(static_cast<char*>(f->data));
        chosen_paths::remember(paths.back());  // the file commands accept only what the user picked
        g_free(f->data);
      }
      g_slist_free(files);
      done(std::move(paths));
    });
  });
}

void GtkHostOperations::save_dialog(FileDialogRequest request, std::function<void(std::optional<std::string>)> done) {
  on_main_thread([live = live_, request = std::move(request), done = std::move(done)] {
    run_file_chooser(live->window, GTK_FILE_CHOOSER_ACTION_SAVE, request,
                     [done](GtkFileChooser* chooser, bool accepted) {
                       // The name is null after a cancel, and also when the accepted choice has no
                       // local path; both answer nullopt and remember nothing.
                       GText name(accepted ? gtk_file_chooser_get_filename(chooser) : nullptr);
                       if (name) chosen_paths::remember(name.get());
                       done(name ? std::optional<std::string>(name.get()) : std::nullopt);
                     });
  });
}

}  // namespace voxantra
