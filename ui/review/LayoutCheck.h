#pragma once
// The layout check: every text a window shows, measured as it is drawn (its
// font, its wrapping, its elision), must fit the room its control gives it,
// keep clear of the control's own pictures and of the other controls, and a
// counter's label must keep a visible gap before its number.
#include <QWidget>
#include <string>
#include <vector>

namespace ui::review {

struct LayoutProblem {
    std::string window;   // what the caller calls the window ("German main-idle")
    std::string control;  // control id, else the widget's object name or class
    std::string text;     // the control's text
    std::string what;     // what is wrong
};

// Checks every visible control of `window` that shows text.
std::vector<LayoutProblem> CheckLayout(const std::string& windowName, QWidget& window);

// One line: window, control, text and what is wrong.
std::string Describe(const LayoutProblem& problem);

}  // namespace ui::review
