#pragma once

#include "editing/cell_search.h"
#include "editing/line_suggestions.h"
#include "editing/picture_document.h"
#include "shell/live_count_runner.h"
#include "shell/plane_reader.h"
#include "shell/preview_runner.h"
#include "shell/suggest_runner.h"

#include <QMainWindow>

#include <cstdint>
#include <functional>
#include <memory>

class CellsPanel;
class Dialogs;
class QAction;
class QDockWidget;
class QLabel;
class QTimer;
class QToolBar;
class PlaneChooser;
class SuggestionsPanel;
class ThresholdPanel;
class ViewZoom;
namespace Ui { class TForm1; }

// The main window: tool bar, menu, status bar and the display area. The
// handlers only read the widgets, call the document and show the result.
// Its code is split by what it serves: main_window.cpp (set-up, About,
// errors), _file (pictures), _planes (a stack's channel, z and time),
// _lines (Edit menu, lines files, live count, the mouse), _threshold,
// _cells (Search and the Cells panel), _suggestions and _view (zoom,
// panels beside the picture, window size).
class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(Dialogs& dialogs, QWidget* parent = nullptr);
    ~TForm1() override;

    // Opens a picture as if chosen with Open (the command line's picture):
    // a file of several pages asks which one; a stack opens at its first
    // channel, z plane and time point.
    void openPicture(const QString& path);

    const isletrix::PictureDocument& document() const { return document_; }
    const isletrix::CellSearch& search() const { return search_; }
    ThresholdPanel& thresholdPanel() const { return *thresholdPanel_; }
    PlaneChooser& planeChooser() const { return *planeChooser_; }
    // Whether a plane chosen is still being read.
    bool planePending() const { return planeReader_->busy(); }
    CellsPanel& cellsPanel() const { return *cellsPanel_; }
    // Whether a threshold preview is still being made.
    bool previewPending() const { return previews_->busy(); }
    // Whether a live count is still to come: made off the interface thread,
    // or waiting for the threshold to rest.
    bool liveCountPending() const;
    // The proposed lines shown, and whether some are still being made.
    const isletrix::LineSuggestions& suggestions() const { return suggestions_; }
    bool suggestionsPending() const { return suggester_->busy(); }
    SuggestionsPanel& suggestionsPanel() const { return *suggestionsPanel_; }
    bool AboutShown() const { return AboutShown_; }

public slots:
    void BitBtn1Click();      // Search
    void BitBtn3Click();      // Open
    void BitBtn4Click();      // Save
    void SpeedButton1Click(); // Close
    void About1Click();
    void useThreshold(bool on);
    void exportCells();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private slots:
    void Image1viewMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint pos);
    void Image1viewMouseMove(Qt::KeyboardModifiers shift, QPoint pos);
    void Image1viewMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint pos);

private:
    // Set-up and the window's own commands: Close and About (main_window.cpp).
    void setUpToolBar();
    void setUpStatusBar();
    void FormActivate();
    // Runs a command; an error ends it and is shown, prefixed by `failure`.
    void runCommand(const QString& failure, const std::function<void()>& command);

    // Pictures (main_window_file.cpp).
    void openPlane(const QString& path, const isletrix::PlaneRequest& plane);
    void showOpenedPicture();

    // A stack's planes (main_window_planes.cpp): the Plane bar offers the
    // picture's channels, z planes and time points; the one chosen is read
    // off the interface thread and takes the picture's place under the
    // lines.
    void setUpPlanes();
    void offerPlanes();
    void choosePlane();
    void showPlane(std::shared_ptr<PlaneReader::Result> result);
    void showPlaneStatus();

    // The Edit menu, its tool-bar buttons, the lines files, the live count
    // panel and the mouse over the picture (main_window_lines.cpp).
    void setUpEditing();
    void undoLines();
    void redoLines();
    void clearLines();
    void openLines();
    void saveLines();
    // The lines changed by a whole step: show them (unless the drag that
    // made it already did), count again.
    void linesChanged(bool shown = false);
    void updateEditActions();
    void updateLiveCount();
    void showLiveCount(std::shared_ptr<LiveCountRunner::Result> result);
    // What a job on the lines off the interface thread takes now.
    LinesJobInput linesJobInput() const;
    // Whether the count base is made off the interface thread: the picture
    // is big, or the recipe's samples are still to be prepared.
    bool countBaseTakesLong() const;

    // The threshold panel and its preview (main_window_threshold.cpp).
    void setUpThresholdPanel();
    // The method, the recipe and the seeds, as the user left them at the
    // last start, and kept again at each change.
    void restoreKeptChoices();
    void keepChoices();
    // The panel's rule is in force: preview it on the display.
    void applyThreshold();
    // Estimate on the threshold panel: the opened picture's cell diameter.
    void estimateDiameter();
    void requestPreview();
    void showPreview(std::shared_ptr<PreviewRunner::Result> result);

    // Search's result and the Cells panel (main_window_cells.cpp): filled
    // when a count ends, its filter applied at once.
    void setUpCellsPanel();
    void revealCellsPanel();
    // The last count's cells on the panel and the status bar; `newCount`
    // when they are not those shown already.
    void showCountResult(bool newCount = true);
    void cellFilterChanged();
    void cellsSelected(int current);
    void showCellNumbers();
    // The result shown is of a count before the lines or threshold changed:
    // greyed, with a note, until the next count.
    void markCountPast();
    void markCountCurrent();
    // Says what grey means while the display may show it.
    void showLeftOutLegend();

    // Suggested lines (main_window_suggestions.cpp): proposed for the
    // picture as it would be counted now, shown over it until the user is
    // done, the lines or the picture counted change, or a count begins.
    void setUpSuggestions();
    void suggestLines();
    void requestSuggestions();
    void showSuggestions(std::shared_ptr<SuggestRunner::Result> result);
    void takeSuggestions(isletrix::SuggestedLines suggested);
    void refreshSuggestions();
    void endSuggestions();
    // Ends them when the lines are no longer those they were made for.
    void checkSuggestions();
    void keepAllSuggestions();
    void dropAllSuggestions();
    // How far (in picture pixels) a click may fall from a proposal, and
    // how far the pointer may stray for the press to stay a click.
    int suggestionReach() const;
    int clickTolerance() const;

    // Zoom, panels beside the picture and the window's size
    // (main_window_view.cpp).
    void setUpZoom();
    // Shows a panel, the window growing by its width (and moving left
    // where the screen has no room on the right), so the picture keeps the
    // room it was fitted to. Returns how much it grew.
    int showDockBesidePicture(QDockWidget* dock);
    void fitToPicture();
    // Taller where the panels shown need it and the screen has room.
    void makeRoomForPanels();
    // Moves the window, whole with its frame, into the screen's available
    // area, then shrinks it if it is still too big.
    void keepOnScreen();
    // What the window manager's frame adds to the window's size.
    QSize frameDecorations() const;
    // Whether the window manager has framed the window (or there is none).
    bool framed() const;
    // Whether the window has been framed since it was last kept on the
    // screen without its frame.
    bool framedSinceKeptOnScreen() const;

    Ui::TForm1* ui;
    QLabel* statusPanel_;
    QLabel* pastCountNote_ = nullptr;
    Dialogs& dialogs_;
    isletrix::PictureDocument document_;
    isletrix::CellSearch search_;
    bool AboutShown_ = false;

    QDockWidget* thresholdDock_;
    ThresholdPanel* thresholdPanel_;
    PreviewRunner* previews_;
    // The lines as the last preview request saw them, shared with its job.
    std::shared_ptr<const isletrix::Picture> linesSnapshot_;
    std::uint64_t snapshotVersion_ = 0;

    QLabel* liveCountPanel_;
    LiveCountRunner* liveCounts_;
    QTimer* liveCountDelay_;
    QAction* undoAction_;
    QAction* redoAction_;
    QAction* clearLinesAction_;
    QAction* eraseAction_;
    QAction* openLinesAction_;
    QAction* saveLinesAction_;
    // Where the button went down, and whether the pointer left that pixel:
    // a press and release on one pixel is a click that picks a cell.
    QPoint pressedAt_;
    bool pressMoved_ = false;

    QAction* suggestLinesAction_;
    QAction* keepAllAction_;
    QAction* dropAllAction_;
    QAction* finishSuggestionsAction_;
    isletrix::LineSuggestions suggestions_;
    SuggestRunner* suggester_;
    QDockWidget* suggestionsDock_;
    SuggestionsPanel* suggestionsPanel_;
    // From Suggest lines until Done or a change that ends them.
    bool suggesting_ = false;
    // How much the window grew to show their panel.
    int grownForSuggestions_ = 0;
    // The user set the smallest cell for this picture.
    bool smallestCellChosen_ = false;
    // The proposal a button went down on, and which button.
    int pressedSuggestion_ = -1;
    Qt::MouseButton suggestionButton_ = Qt::NoButton;

    QToolBar* planeBar_ = nullptr;
    PlaneChooser* planeChooser_ = nullptr;
    PlaneReader* planeReader_ = nullptr;
    QLabel* planePanel_ = nullptr; // which plane shows; hidden for pictures of one

    ViewZoom* zoom_ = nullptr;
    QLabel* zoomPanel_ = nullptr; // empty until a picture shows
    // Kept on the screen before the window manager framed the window: again
    // once it has.
    bool keepOnScreenWhenFramed_ = false;

    QDockWidget* cellsDock_;
    bool cellsPanelChosen_ = false; // the user has opened or closed it, or it has opened once
    CellsPanel* cellsPanel_;
    QLabel* leftOutPanel_;
    QLabel* leftOutLegend_ = nullptr;
};
