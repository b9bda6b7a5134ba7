#pragma once

#include <QLineEdit>
#include <memory>

namespace ui {

// Where a change of a control's value comes from. The operator's mouse and keys reach a control
// as its own events, and its usual signals commit what they change; the program sets values
// through the control's setters, which never commit. Anything else changed the value through
// the control's accessible interface (a screen reader, voice control, a test driver), with no
// event at all: that change is the operator's too, and the control commits it at once.
class ChangeOrigin {
public:
    // Runs `change` as the program's.
    template <typename Change> void byProgram(Change&& change) {
        const Depth depth(m_program);
        change();
    }
    // The same for a change that begins and ends in different calls (a change of a list model).
    void programChangeBegins() { ++m_program; }
    void programChangeEnds() { --m_program; }
    // Runs the control's handling of an event of its own (or of a step it takes on one).
    template <typename Handle> auto byInput(Handle&& handle) {
        const Depth depth(m_input);
        return handle();
    }
    // True while neither runs: a change now comes through the accessible interface.
    bool external() const { return m_program == 0 && m_input == 0; }

private:
    class Depth {
    public:
        explicit Depth(int& depth) : m_depth(depth) { ++m_depth; }
        ~Depth() { --m_depth; }
        Depth(const Depth&) = delete;
        Depth& operator=(const Depth&) = delete;

    private:
        int& m_depth;
    };

    int m_program = 0;
    int m_input = 0;
};

// The text entry inside a control (a numeric field, an editable combo box): what it receives is
// the control's own input.
class InputLineEdit : public QLineEdit {
public:
    InputLineEdit(std::shared_ptr<ChangeOrigin> origin, QWidget* control);

protected:
    bool event(QEvent* event) override;

private:
    std::shared_ptr<ChangeOrigin> m_origin;
};

} // namespace ui
