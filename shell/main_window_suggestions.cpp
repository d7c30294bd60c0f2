// Edit > Suggest lines: cuts proposed where round cells touch, drawn over
// the picture until kept, dropped or done with.
#include "main_window.h"

#include "new_action.h"
#include "suggestions_panel.h"
#include "ui_main_window.h"

#include <QDockWidget>
#include <QLayout>
#include <QMenu>

#include <algorithm>
#include <cmath>

void TForm1::setUpSuggestions()
{
    suggestLinesAction_ = newAction(this, "SuggestLines1", tr("&Suggest lines"), ":/toolbar/suggest");
    suggestLinesAction_->setToolTip(
        tr("Suggest lines: propose cuts where round cells touch, to keep or drop one by one"));
    keepAllAction_ = newAction(this, "KeepAll1", tr("&Keep all"));
    keepAllAction_->setToolTip(tr("Keep every proposed line as a line of your own"));
    dropAllAction_ = newAction(this, "DropAll1", tr("&Drop all"));
    dropAllAction_->setToolTip(tr("Drop every proposed line not kept"));
    finishSuggestionsAction_ = newAction(this, "FinishSuggestions1", tr("D&one"));
    finishSuggestionsAction_->setToolTip(tr("Done: stop proposing; the lines kept stay"));
    // Each is turned on elsewhere: Suggest lines by updateEditActions, Done by suggestLines, and
    // the other two by refreshSuggestions.
    for (QAction* action : {suggestLinesAction_, keepAllAction_, dropAllAction_, finishSuggestionsAction_})
        action->setEnabled(false);
    suggester_ = new SuggestRunner(this);
    suggestionsPanel_ = new SuggestionsPanel(keepAllAction_, dropAllAction_, finishSuggestionsAction_);
    suggestionsDock_ = new QDockWidget(tr("Suggested lines"), this);
    suggestionsDock_->setObjectName(QStringLiteral("SuggestionsDock"));
    suggestionsDock_->setWidget(suggestionsPanel_);
    // Shown by Suggest lines, hidden by Done.
    suggestionsDock_->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    addDockWidget(Qt::RightDockWidgetArea, suggestionsDock_);
    suggestionsDock_->hide();

    // The menu is found by the object name setUpEditing gives it, so that function has to run
    // first.
    QMenu* edit = findChild<QMenu*>(QStringLiteral("Edit1"));
    edit->addSeparator();
    edit->addAction(suggestLinesAction_);
    edit->addActions({keepAllAction_, dropAllAction_, finishSuggestionsAction_});
    ui->ToolBar1->addAction(suggestLinesAction_);

    connect(suggestLinesAction_, &QAction::triggered, this, &TForm1::suggestLines);
    connect(keepAllAction_, &QAction::triggered, this, &TForm1::keepAllSuggestions);
    connect(dropAllAction_, &QAction::triggered, this, &TForm1::dropAllSuggestions);
    connect(finishSuggestionsAction_, &QAction::triggered, this, &TForm1::endSuggestions);
    connect(suggester_, &SuggestRunner::ready, this, &TForm1::showSuggestions);
    connect(suggestionsPanel_, &SuggestionsPanel::smallestCellChanged, this, [this] {
        // From here on requests carry the panel's value, until pictureOpened clears the flag.
        // Before that they carry no size, and takeSuggestions shows the one that came with the
        // result.
        smallestCellChosen_ = true;
        requestSuggestions();
    });
    connect(suggestionsPanel_, &SuggestionsPanel::seedsChanged, this, &TForm1::requestSuggestions);
}

void TForm1::suggestLines()
{
    if (!document_.samples())
        return;
    // Set before the request, because showSuggestions accepts a result only while this holds.
    suggesting_ = true;
    finishSuggestionsAction_->setEnabled(true);
    // Made first: the panel takes the width its text needs.
    requestSuggestions();
    // The returned width is what endSuggestions later takes off the window. With the dock already
    // visible the earlier value is kept.
    if (!suggestionsDock_->isVisible())
        grownForSuggestions_ = showDockBesidePicture(suggestionsDock_);
}

void TForm1::requestSuggestions()
{
    suggester_->cancel();
    suggestions_.clear();
    // With the list empty this takes the old marks off the picture and disables Keep all and Drop
    // all.
    refreshSuggestions();
    if (!document_.samples())
        return;
    const std::optional<isletrix::ThresholdRule>& rule = document_.threshold();
    suggestionsPanel_->allowIntensity(rule && rule->recipe);
    const isletrix::SplitChoice choice{
        suggestionsPanel_->seeds(),
        smallestCellChosen_ ? std::optional<double>(suggestionsPanel_->smallestCell()) : std::nullopt};
    runCommand(tr("Could not suggest lines."), [&] {
        SuggestRunner::Request request{linesJobInput(), choice};
        // Two tests must pass for an immediate answer: the count base is cheap to get, and quick()
        // accepts the job. If only the first passes, the request goes to the runner with the base
        // already filled in.
        if (!countBaseTakesLong()) {
            request.base = document_.countBase();
            if (SuggestRunner::quick(request, *request.base)) {
                takeSuggestions(SuggestRunner::suggest(request, *request.base));
                return;
            }
        }
        suggestionsPanel_->showState(tr("Proposing lines..."));
        suggester_->request(std::move(request));
    });
}

void TForm1::showSuggestions(std::shared_ptr<SuggestRunner::Result> result)
{
    document_.adoptCountBase(result->base, result->baseVersion);
    // A result is dropped if the suggestions ended meanwhile, or if the lines or the count base
    // changed after the request.
    if (suggesting_ && result->linesVersion == document_.linesVersion()
        && result->baseVersion == document_.countBaseVersion())
        takeSuggestions(std::move(result->suggested));
}

void TForm1::takeSuggestions(isletrix::SuggestedLines suggested)
{
    // Both the immediate path and the runner's end here. The list is filled first, as
    // refreshSuggestions builds the marks from it.
    suggestions_.take(std::move(suggested.proposals), document_);
    suggestionsPanel_->showSmallestCell(suggested.smallestCell);
    refreshSuggestions();
}

void TForm1::refreshSuggestions()
{
    std::vector<LineMark> marks;
    marks.reserve(suggestions_.size());
    std::size_t kept = 0;
    for (std::size_t i = 0; i < suggestions_.size(); ++i) {
        // Whether a proposal is kept is asked of the document afresh each time, so marks and total
        // can follow an undo.
        marks.push_back({suggestions_.pixels(i), suggestions_.kept(i, document_)});
        kept += marks.back().kept ? 1 : 0;
    }
    ui->Image1view->setLineMarks(std::move(marks));
    // Needs a proposal not yet kept: 3 kept of 5 enables it, 5 of 5 or an empty list does not.
    keepAllAction_->setEnabled(kept < suggestions_.size());
    dropAllAction_->setEnabled(!suggestions_.empty());
    // A slow request passes through this text too, before "Proposing lines..." replaces it.
    if (suggestions_.empty())
        suggestionsPanel_->showState(tr("No lines to suggest."));
    else
        suggestionsPanel_->showState(tr("%1 suggested, %2 kept.\nClick one to keep it or take it back; "
                                        "right-click to drop it.")
                                         .arg(suggestions_.size())
                                         .arg(kept));
}

void TForm1::endSuggestions()
{
    // Cleared along with the cancel, so that a result still arriving is ignored by
    // showSuggestions.
    suggesting_ = false;
    suggester_->cancel();
    suggestions_.clear();
    // A proposal held by the mouse is let go, as its index would point into the emptied list.
    pressedSuggestion_ = -1;
    ui->Image1view->setLineMarks({});
    if (suggestionsDock_->isVisible()) {
        suggestionsDock_->hide();
        // The room the panel took goes back: the picture keeps its own.
        if (layout())
            layout()->activate();
        // The layout is activated first so that it takes the hidden dock into account before the
        // window shrinks. A window 1200 wide that grew by 260 goes back to 940; a maximized or
        // full-screen one keeps its size.
        if (grownForSuggestions_ > 0 && !isMaximized() && !isFullScreen())
            resize(width() - grownForSuggestions_, height());
    }
    // Reset whether or not the window was resized, so the same width is not taken off twice.
    grownForSuggestions_ = 0;
    for (QAction* action : {keepAllAction_, dropAllAction_, finishSuggestionsAction_})
        action->setEnabled(false);
}

// Called after changes to the lines, including those the suggestions make themselves. They survive
// when no job is running and they still fit the document.
void TForm1::checkSuggestions()
{
    if (!suggesting_)
        return;
    // A change made while they were being made, or not by them.
    if (suggester_->busy() || !suggestions_.fits(document_))
        endSuggestions();
    else
        refreshSuggestions();
}

void TForm1::keepAllSuggestions()
{
    // Keeping does not end the suggestions by itself: linesChanged leads to checkSuggestions,
    // which leaves them up while they fit.
    if (suggestions_.keepAll(document_))
        linesChanged();
}

void TForm1::dropAllSuggestions()
{
    // The list must still be full here, as endSuggestions empties it. Ending before linesChanged
    // makes its checkSuggestions return at once.
    const bool changed = suggestions_.dropAll(document_);
    endSuggestions();
    if (changed)
        linesChanged();
}

// A hand's few screen pixels, in picture pixels at the zoom: never less than
// the pixel beside the line.
int TForm1::suggestionReach() const
{
    // At zoom 1 the reach is 5, at zoom 2 it is 2.5 rounded to 3, and at zoom 16 about 0.3 rounds
    // to 0 and is raised to 1.
    return std::max(1, int(std::lround(5.0 / ui->Image1view->zoom())));
}

int TForm1::clickTolerance() const
{
    // Truncated and without a minimum: 6 at zoom 0.5, 3 at zoom 1, 1 at zoom 2. From just above
    // zoom 3 it is 0, and a move to the next pixel already starts a line.
    return int(3.0 / ui->Image1view->zoom());
}
