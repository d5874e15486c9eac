#include "desktop/gtk_dialogs.hpp"
#include "main_loop.hpp"

#include <gtest/gtest.h>
#include <memory>

using namespace tovrin::desktop;
using namespace std::chrono_literals;

namespace {

// The visible toplevel windows other than `except`, which a dialog adds as it shows.
int other_toplevels(GtkWidget* except) {
    GList* all = gtk_window_list_toplevels();
    int n = 0;
    for (GList* w = all; w; w = w->next)
        n += w->data != except && gtk_widget_get_visible(GTK_WIDGET(w->data));
    g_list_free(all);
    return n;
}

} // namespace

// A dialog left unanswered as the app ends (its window and the dialogs' owner go) frees
// what its answer holds, and answers nothing. `held` stands for what the caller's callback
// keeps.
TEST(Dialogs, UnansweredRequestsGoWithTheirOwner) {
    struct Case {
        const char* name;
        std::function<std::shared_ptr<void>(GtkWindow*, std::function<void()>)> open;
    } cases[] = {
        {"question",
         [](GtkWindow* parent, std::function<void()> answered) {
             auto boxes = std::make_shared<GtkMessageBoxes>();
             boxes->set_parent(parent);
             boxes->ask("Вопрос", "Продолжить?", "Да", "Нет", [answered](bool) { answered(); });
             return std::shared_ptr<void>(boxes);
         }},
        {"folder",
         [](GtkWindow* parent, std::function<void()> answered) {
             auto dialog = std::make_shared<GtkFolderDialog>();
             dialog->set_parent(parent);
             dialog->choose_folder("Папка", [answered](auto) { answered(); });
             return std::shared_ptr<void>(dialog);
         }},
    };
    for (const auto& c : cases) {
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_widget_show(window);
        auto held = std::make_shared<int>(0);
        int answers = 0;
        auto owner = c.open(GTK_WINDOW(window), [held, &answers] { ++answers; });
        ASSERT_TRUE(spin_until([&] { return other_toplevels(window) > 0; }, 5s)) << c.name;
        gtk_widget_destroy(window);
        owner.reset();
        EXPECT_TRUE(spin_until([&] { return held.use_count() == 1; }, 5s)) << c.name;
        EXPECT_EQ(answers, 0) << c.name;
        EXPECT_TRUE(spin_until([&] { return other_toplevels(nullptr) == 0; }, 5s)) << c.name;
    }
}
