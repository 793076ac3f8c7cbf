/*
 * Scripts gesture sequences against a BrowserSelection and compares the selected ids and the
 * anchor, the item a shift range starts from, once a sequence has ended. A table of scenarios
 * feeds run(), which turns a step into one call on the selection. Each scenario builds a fresh
 * selection, so no state carries over from one row to the next. Two more tests check how keyboard
 * modifiers are translated and which ids the change signal carries; the latter depends on its call
 * order, because a flip is measured against the state left by the previous gesture.
 */
#include "browser/BrowserSelection.h"

#include "SignalCount.h"

#include <gtest/gtest.h>

namespace {

// Ranges run along this order, so B to D means B, C and D. A step uses it as its visible list
// unless it brings its own.
const QStringList abcde = {"A", "B", "C", "D", "E"};

using M = BrowserSelection::Modifier;

// One gesture of a sequence.
struct Step {
    enum Kind { click, checkbox, selectAll, prune } kind;
    // Read for click and checkbox steps; selectAll and prune work from the visible list instead.
    QString id;
    BrowserSelection::Modifiers modifiers = {};
    // A checkbox step ignores this, since toggleFileSelection takes the id alone.
    QStringList visible = abcde;
};

struct Scenario {
    const char *name;
    std::vector<Step> steps;
    QSet<QString> selected;
    // Empty means that no anchor may be left, so a leftover anchor fails the comparison too.
    std::optional<QString> anchor;
};

void run(BrowserSelection &selection, const Step &step)
{
    switch (step.kind) {
    case Step::click:
        selection.handleFileClick(step.id, step.visible, step.modifiers);
        break;
    case Step::checkbox:
        selection.toggleFileSelection(step.id);
        break;
    case Step::selectAll:
        selection.toggleSelectAll(step.visible);
        break;
    case Step::prune:
        selection.pruneSelection(step.visible);
        break;
    }
}

TEST(BrowserSelection, GesturesFollowTheAnchorRules)
{
    // Take the shift+ctrl row: E is clicked and anchored, ctrl adds A while the anchor stays on E,
    // so the last click on C spans C to E and joins A, giving A, C, D, E.
    const Scenario scenarios[] = {
        {"plain click selects one and anchors it", {{Step::click, "C"}}, {"C"}, "C"},
        {"shift-click without anchor acts as a plain click", {{Step::click, "D", M::shift}}, {"D"}, "D"},
        {"shift-click on the anchor selects only the anchor",
         {{Step::click, "B"}, {Step::click, "B", M::shift}}, {"B"}, "B"},
        {"shift ranges from the anchor, which stays",
         {{Step::click, "B"}, {Step::click, "D", M::shift}}, {"B", "C", "D"}, "B"},
        {"a second shift-click replaces the range",
         {{Step::click, "B"}, {Step::click, "D", M::shift}, {Step::click, "A", M::shift}}, {"A", "B"}, "B"},
        {"shift+ctrl adds the range",
         {{Step::click, "E"}, {Step::click, "A", M::command}, {Step::click, "C", M::shift | M::command}},
         {"A", "C", "D", "E"}, "E"},
        {"ctrl-click on the only selected item empties it and keeps the anchor",
         {{Step::click, "C"}, {Step::click, "C", M::command}}, {}, "C"},
        {"...and a following shift-click ranges from it",
         {{Step::click, "C"}, {Step::click, "C", M::command}, {Step::click, "E", M::shift}}, {"C", "D", "E"}, "C"},
        {"ctrl-click without anchor anchors even a removal",
         {{Step::checkbox, "B"}, {Step::checkbox, "B"}, {Step::click, "D", M::command}}, {"D"}, "D"},
        {"ctrl-click keeps an existing anchor", {{Step::click, "A"}, {Step::click, "D", M::command}}, {"A", "D"}, "A"},
        {"a click outside the visible list changes nothing", {{Step::click, "B"}, {Step::click, "Z"}}, {"B"}, "B"},
        {"checkbox adds and anchors", {{Step::checkbox, "A"}, {Step::checkbox, "C"}}, {"A", "C"}, "C"},
        {"unchecking the anchor moves it to a remaining item",
         {{Step::checkbox, "A"}, {Step::checkbox, "C"}, {Step::checkbox, "C"}}, {"A"}, "A"},
        {"unchecking the last item clears the anchor", {{Step::checkbox, "A"}, {Step::checkbox, "A"}}, {}, std::nullopt},
        {"select all with some selected selects every visible item and anchors the first",
         {{Step::click, "C"}, {Step::selectAll}}, {"A", "B", "C", "D", "E"}, "A"},
        {"a second select all clears everything", {{Step::selectAll}, {Step::selectAll}}, {}, std::nullopt},
        {"select all with nothing visible", {{Step::selectAll, {}, {}, {}}}, {}, std::nullopt},
        {"prune keeps the visible ids and drops a hidden anchor",
         {{Step::click, "B"}, {Step::click, "D", M::shift}, {Step::prune, {}, {}, {"C", "D", "E"}}},
         {"C", "D"}, std::nullopt},
        {"prune keeps a visible anchor",
         {{Step::click, "B"}, {Step::click, "D", M::shift}, {Step::prune, {}, {}, {"D", "C", "B"}}},
         {"B", "C", "D"}, "B"},
    };
    for (const Scenario &scenario : scenarios) {
        BrowserSelection selection;
        for (const Step &step : scenario.steps)
            run(selection, step);
        // A failed expectation lets the loop go on, so one bad row does not hide the rest; the
        // streamed name tells which row it was.
        EXPECT_EQ(selection.selectedIds(), scenario.selected) << scenario.name;
        EXPECT_EQ(selection.anchor(), scenario.anchor) << scenario.name;
    }
}

TEST(BrowserSelection, KeyboardModifiersMapShiftAndCtrlOnly)
{
    // Alt adds nothing: the result equals shift alone.
    EXPECT_EQ(BrowserSelection::fromKeyboard(Qt::ShiftModifier | Qt::AltModifier), BrowserSelection::Modifiers(M::shift));
    // Meta held together with Ctrl brings no further flag.
    EXPECT_EQ(BrowserSelection::fromKeyboard(Qt::ControlModifier | Qt::MetaModifier),
              BrowserSelection::Modifiers(M::command));
    EXPECT_EQ(BrowserSelection::fromKeyboard(Qt::AltModifier), BrowserSelection::Modifiers());
}

TEST(BrowserSelection, ChangesReportOnlyTheIdsThatFlipped)
{
    BrowserSelection selection;
    // One entry per signal, so the size also counts how often the selection reported a change.
    std::vector<QSet<QString>> flips;
    // Sender and context are the same object, so the lambda runs inside the emitting call and the
    // vector can be read right after a gesture.
    QObject::connect(&selection, &BrowserSelection::selectionChanged, &selection,
                     [&flips](const QSet<QString> &ids) { flips.push_back(ids); });
    selection.handleFileClick("B", abcde, {});
    selection.handleFileClick("D", abcde, M::shift);
    // Has to stop the test on failure, because flips[1] is read next.
    ASSERT_EQ(flips.size(), 2u);
    // B was selected before, so the range B to D flips just C and D.
    EXPECT_EQ(flips[1], (QSet<QString>{"C", "D"}));
    selection.pruneSelection(abcde); // nothing hidden: no signal
    EXPECT_EQ(flips.size(), 2u);
    EXPECT_EQ(BrowserSelection::countText(1), QStringLiteral("1 selecionado"));
    EXPECT_EQ(BrowserSelection::countText(3), QStringLiteral("3 selecionados"));
    // Zero takes the plural form, as three does.
    EXPECT_EQ(BrowserSelection::countText(0), QStringLiteral("0 selecionados"));
}

}
