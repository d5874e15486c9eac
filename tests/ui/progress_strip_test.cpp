// The strip in a real (off-screen) GTK window, fed from a download thread as the shell is.
#include "core/progress.hpp"
#include "main_loop.hpp"
#include "window/progress_strip.hpp"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

using namespace tovrin;
using tovrin::window::progress_strip_new;
using namespace std::chrono_literals;

namespace {

// What one progress bar shows, copied out of the widget so that it can be compared after the strip
// has changed.
struct Bar {
    std::string text;
    std::string accessible_name;
    double fraction;
};

std::vector<GtkWidget*> children(GtkWidget* container) {
    std::vector<GtkWidget*> out;
    GList* list = gtk_container_get_children(GTK_CONTAINER(container));
    for (GList* c = list; c; c = c->next)
        out.push_back(GTK_WIDGET(c->data));
    // Frees only the list cells, which belong to the caller; the widgets still belong to the
    // container.
    g_list_free(list);
    return out;
}

// Each line of the strip holds a bar, or a saved file's label and button.
std::vector<GtkWidget*> lines(GtkWidget* strip) {
    return children(strip);
}

std::vector<Bar> bars(GtkWidget* strip) {
    std::vector<Bar> out;
    for (GtkWidget* line : lines(strip))
        for (GtkWidget* w : children(line)) {
            // A saved file's line holds a label and a button instead, so it adds nothing here.
            if (!GTK_IS_PROGRESS_BAR(w))
                continue;
            auto* bar = GTK_PROGRESS_BAR(w);
            const char* text = gtk_progress_bar_get_text(bar);
            const char* name = atk_object_get_name(gtk_widget_get_accessible(w));
            // GTK may return null for a text or name that was not set, and a std::string cannot be
            // built from null.
            out.push_back({text ? text : "", name ? name : "", gtk_progress_bar_get_fraction(bar)});
        }
    return out;
}

// The label and button texts of the lines that show a saved file.
std::vector<std::string> saved_texts(GtkWidget* strip) {
    std::vector<std::string> out;
    for (GtkWidget* line : lines(strip))
        for (GtkWidget* w : children(line)) {
            if (GTK_IS_LABEL(w))
                out.push_back(gtk_label_get_text(GTK_LABEL(w)));
            else if (GTK_IS_BUTTON(w))
                out.push_back(gtk_button_get_label(GTK_BUTTON(w)));
        }
    return out;
}

} // namespace

TEST(ProgressStrip, DownloadsShowTogetherAFailureAndASavedFileStayAWhile) {
    GtkWidget* window = gtk_offscreen_window_new();
    GtkWidget* strip = progress_strip_new();
    gtk_container_add(GTK_CONTAINER(window), strip);
    gtk_widget_show_all(window);
    // The strip stays hidden while it has no lines, even after gtk_widget_show_all on its window.
    EXPECT_FALSE(gtk_widget_get_visible(strip));

    // Optionals let the worker thread create the reports while they live on in the test, where a
    // second thread finishes them.
    std::optional<ProgressReport> runner, tool, page;
    std::thread([&] {
        runner.emplace("Загрузка агента Tovrin");
        tool.emplace("Загрузка набора «ffmpeg»");
        page.emplace("Загрузка файла «отчёт.pdf»");
        // 1 MiB of 2 MiB, which gives the fraction 0.5 and "50 %" below.
        runner->advance(1 << 20, 2 << 20);
        // The total size is unknown, so the text has only the amount received, with no percentage.
        tool->advance(300, std::nullopt);
    }).join();
    // The worker has already been joined, but its reports reach the widgets only as the main loop
    // runs. Waiting for the second bar's text to change makes sure that its progress has arrived,
    // not just its creation.
    ASSERT_TRUE(spin_until(
        [&] {
            return bars(strip).size() == 3 && bars(strip)[1].text != "Загрузка набора «ffmpeg»";
        },
        5s));
    auto shown = bars(strip);
    EXPECT_TRUE(gtk_widget_get_visible(strip));
    EXPECT_EQ(shown[0].text, "Загрузка агента Tovrin: 1,0 МБ из 2,0 МБ (50 %)");
    EXPECT_DOUBLE_EQ(shown[0].fraction, 0.5);
    EXPECT_EQ(shown[1].text, "Загрузка набора «ffmpeg»: 300 Б");
    for (const auto& b : shown)
        EXPECT_EQ(b.accessible_name, b.text);

    // Three ways to end: an error text turns the bar into a failure message, an empty one removes
    // the line, and a saved path replaces the bar with the file's name and a button.
    std::thread([&] {
        runner->finish("сеть: Connection refused");
        tool->finish("");
        page->finish_saved("/home/u/Загрузки/отчёт (1).pdf");
    }).join();
    ASSERT_TRUE(spin_until([&] { return bars(strip).size() == 1; }, 5s));
    // Taken once the failure is on screen, so the time measured from here is slightly shorter than
    // the real one.
    const auto failed_at = std::chrono::steady_clock::now();
    EXPECT_EQ(bars(strip)[0].text, "Загрузка агента Tovrin не удалась: сеть: Connection refused");
    EXPECT_EQ(saved_texts(strip),
              (std::vector<std::string>{"Файл «отчёт (1).pdf» загружен", "Показать в папке"}));
    // The failure's bar and the saved file's line; the second download has left.
    EXPECT_EQ(lines(strip).size(), 2u);
    EXPECT_TRUE(gtk_widget_get_visible(strip));

    // The failure has to leave by itself, but not before about 4 s, so that it can be read.
    ASSERT_TRUE(spin_until([&] { return bars(strip).empty(); }, 15s));
    EXPECT_GE(std::chrono::steady_clock::now() - failed_at, 4s);
    EXPECT_EQ(lines(strip).size(), 1u) << "the saved file stays a little longer";
    ASSERT_TRUE(spin_until([&] { return lines(strip).empty(); }, 15s));
    // With its last line gone, the strip hides itself again.
    EXPECT_FALSE(gtk_widget_get_visible(strip));
    gtk_widget_destroy(window);
}

// The tests create widgets, so GTK has to be initialized before any of them runs. gtk_init goes
// first and removes the options it knows from argv.
int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
