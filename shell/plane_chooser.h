#pragma once

#include "analysis/stack/plane_choice.h"
#include "analysis/stack/stack_layout.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QSpinBox;

// The Plane bar's controls: which channel, z plane (or the maximum over z)
// and time point of a stack the window shows and counts. Each shows only
// where the picture leaves a choice. It only holds the choice; the window
// reads the plane.
class PlaneChooser : public QWidget {
    Q_OBJECT
public:
    explicit PlaneChooser(QWidget* parent = nullptr);

    // Offers the choices a layout leaves, set to the plane shown, without
    // announcing a change. Returns whether it offers any.
    bool offer(const isletrix::StackLayout& layout, const isletrix::ChosenPlane& shown);
    // The plane chosen (a raw page is the caller's to add).
    isletrix::PlaneRequest request() const;

signals:
    // The user chose another channel, z plane, time point or the maximum.
    void changed();

private:
    void emitChanged();

    QWidget* channelGroup_;
    QComboBox* channel_;
    QWidget* zGroup_;
    QSpinBox* z_;
    QCheckBox* zMaximum_;
    QWidget* timeGroup_;
    QSpinBox* time_;
    bool updating_ = false; // widgets set by the chooser itself, not the user
};
