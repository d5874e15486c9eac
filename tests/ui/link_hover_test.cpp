/*
 * Checks what the link overlay says for a link, and which addresses link_lead would hand to other
 * programs. Both take the development flag, which decides whether the localhost origin counts as
 * the app's own. An own page gets an empty note, while a link that leaves the app names where it
 * opens.
 */
#include "browser/link_hover.hpp"

#include <gtest/gtest.h>

using tovrin::browser::hover_text;
using tovrin::browser::link_lead;

namespace {

struct Case {
    const char* what;
    const char* link;
    bool dev;
    const char* address; // nullptr: no overlay
    const char* note;
};

} // namespace

TEST(LinkHover, SaysWhereALinkLeads) {
    const Case cases[] = {
        {"an own page", "https://tovrin.ru/tasks", false, "https://tovrin.ru/tasks", ""},
        {"a subdomain is own", "https://docs.tovrin.ru/", false, "https://docs.tovrin.ru/", ""},
        {"a foreign site", "https://example.com/a?b=1", false, "https://example.com/a?b=1",
         "откроется в браузере"},
        {"a host that only ends like the service's", "https://eviltovrin.ru/", false,
         "https://eviltovrin.ru/", "откроется в браузере"},
        {"the open-link route shows its target",
         "https://tovrin.ru/__open?u=https%3A%2F%2Fexample.com%2F", false, "https://example.com/",
         "откроется в браузере"},
        {"and both of two",
         "https://tovrin.ru/__open?u=https%3A%2F%2Fa.ru%2F&u=https%3A%2F%2Fb.ru%2F", false,
         "https://a.ru/, https://b.ru/", "откроется в браузере"},
        {"a mail address", "mailto:a@b.ru", false, "mailto:a@b.ru",
         "откроется в другом приложении"},
        {"the development origin in development mode", "http://localhost:3100/x", true,
         "http://localhost:3100/x", ""},
        {"the development origin otherwise", "http://localhost:3100/x", false,
         "http://localhost:3100/x", "откроется в браузере"},
        {"a data document stays", "data:text/html,hi", false, "data:text/html,hi", ""},
        {"no link", "", false, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        auto text = hover_text(c.link, c.dev);
        if (!c.address) {
            EXPECT_FALSE(text) << c.what;
            continue;
        }
        // A fatal check, because the next lines dereference the optional.
        ASSERT_TRUE(text) << c.what;
        EXPECT_EQ(text->address, c.address) << c.what;
        EXPECT_EQ(text->note, c.note) << c.what;
    }
}

TEST(LinkHover, HandsOutWhatTheGuardWould) {
    EXPECT_EQ(link_lead("https://example.com/", false).addresses,
              std::vector<std::string>{"https://example.com/"});
    // An own page has nothing to hand out, so the list is empty.
    EXPECT_TRUE(link_lead("https://tovrin.ru/a", false).addresses.empty());
    // Text that does not parse as a URL is not reported as leading outside.
    EXPECT_FALSE(link_lead("not a url", false).outside);
}
