// The numbers of the catalogue's texts, named by what they say. A box shows
// the text of its number and the one after it.
#pragma once

#include <cstdint>

using MessageNumber = uint16_t;

// Title screen; the menu items follow one another from kMsgMenuContinue.
inline constexpr MessageNumber kMsgWelcome = 1;             // "Willkommen bei KISTRON"
inline constexpr MessageNumber kMsgTitleHighscore = 2;      // "HIGHSCORE:"
inline constexpr MessageNumber kMsgTitleLevel = 3;          // "Ebene:"
inline constexpr MessageNumber kMsgTitleSteps = 4;          // "Schritte:"
inline constexpr MessageNumber kMsgMenuContinue = 5;        // "Weitermachen", then 6..8

// Boxes: their buttons, and each question or notice with its second line.
inline constexpr MessageNumber kMsgYes = 10;                 // "Ja"
inline constexpr MessageNumber kMsgNo = 11;                  // "Nein"
inline constexpr MessageNumber kMsgAskQuit = 12;             // "Wollen Sie jetzt wirklich" ...
inline constexpr MessageNumber kMsgAskRestartAtOne = 14;     // ... "bei Ebene 1 beginnen ?"
inline constexpr MessageNumber kMsgAskRestartLevel = 16;     // ... "Vorne starten ?"
inline constexpr MessageNumber kMsgEnterName = 18;           // "Bitte Deinen Namen eingeben: "
inline constexpr MessageNumber kMsgOk = 20;                  // "OK"
inline constexpr MessageNumber kMsgTimeIsUp = 22;            // "Deine ONLINE-Zeit ist" ...
inline constexpr MessageNumber kMsgLevelSolved = 24;         // "Gratulation !!" ...
inline constexpr MessageNumber kMsgAllLevelsSolved = 26;     // "Gratulation !!!" ...

// The highscore list's headings and button.
inline constexpr MessageNumber kMsgListName = 30;   // "Name"
inline constexpr MessageNumber kMsgListLevel = 31;  // "Ebene"
inline constexpr MessageNumber kMsgListSteps = 32;  // "Schritte"
inline constexpr MessageNumber kMsgListOk = 33;     // "OK"

// The game screen's side panel and legend.
inline constexpr MessageNumber kMsgPanelLeader = 40;       // "Highscore"
inline constexpr MessageNumber kMsgPanelLevel = 41;        // "Ebene"
inline constexpr MessageNumber kMsgPanelSteps = 42;        // "Schritte"
inline constexpr MessageNumber kMsgPanelPlayer = 43;       // "Spieler"
inline constexpr MessageNumber kMsgPanelNotes = 44;        // "Meldungen"
inline constexpr MessageNumber kMsgPanelTimeLeft = 45;     // "Restzeit"
inline constexpr MessageNumber kMsgPanelLegend = 46;       // "Legende"
inline constexpr MessageNumber kMsgLegendWorker = 47;      // "Das bist Du"
inline constexpr MessageNumber kMsgLegendWorkerOnGoal = 48;
inline constexpr MessageNumber kMsgLegendBox = 49;
inline constexpr MessageNumber kMsgLegendParkedBox = 50;
inline constexpr MessageNumber kMsgLegendGoal = 51;
inline constexpr MessageNumber kMsgLegendWall = 52;

// The key help below the board.
inline constexpr MessageNumber kMsgHelpMoving = 53;         // "Bewegung"
inline constexpr MessageNumber kMsgHelpControl = 54;        // "Kontrolle"
inline constexpr MessageNumber kMsgHelpUp = 55;             // "Rauf"
inline constexpr MessageNumber kMsgHelpQuit = 56;           // "Ende"
inline constexpr MessageNumber kMsgHelpHighscores = 57;     // "Highscore-Liste"
inline constexpr MessageNumber kMsgHelpLeft = 58;           // "Links"
inline constexpr MessageNumber kMsgHelpRight = 59;          // "Rechts"
inline constexpr MessageNumber kMsgHelpUndo = 60;           // "Ein Zug zurueck"
inline constexpr MessageNumber kMsgHelpRedraw = 61;         // "Bildschirm neu zeichnen"
inline constexpr MessageNumber kMsgHelpDown = 62;           // "Runter"
inline constexpr MessageNumber kMsgHelpRestartLevel = 63;   // "Ebene neu starten"

// Notes in the panel.
inline constexpr MessageNumber kMsgBoing = 64;       // a step against a wall or a stuck box
inline constexpr MessageNumber kMsgUnknownKey = 65;  // "HÄ ??"

// The error screen's texts: error number n has the text kMsgInternalError + n.
inline constexpr MessageNumber kMsgInternalError = 80;        // "INTERNER FEHLER Nr. "
inline constexpr MessageNumber kMsgLevelMissing = 84;         // "SYSOP ERROR: Der Level fehlt !!"
inline constexpr MessageNumber kMsgHighscoresMissing = 85;    // "... <KISTRON.SCR> fehlt!!"
inline constexpr MessageNumber kMsgHighscoresUnsaved = 87;    // "SYSOP ERROR: Die Highscore-Liste"
inline constexpr MessageNumber kMsgCouldNotBeSaved = 88;      // "konnte nicht gesichert werden !!"
inline constexpr MessageNumber kMsgTimeTooShort = 89;         // "Sorry, aber deine Zeit reicht nicht mehr."
inline constexpr MessageNumber kMsgPressSpace = 90;           // "Bitte die Leertaste drücken."

// The instructions: the title, then fifteen lines a page from the first.
inline constexpr MessageNumber kMsgInstructionsTitle = 100;     // "Bedienungsanleitung"
inline constexpr MessageNumber kMsgFirstInstructionLine = 101;

// The side panel's two credit lines, under the program's name.
inline constexpr MessageNumber kMsgPanelCredits = 131;  // "Kisten schieben in der Mailbox", 132

// The error screen: four banner lines, its heading and the usage line.
inline constexpr MessageNumber kMsgErrorBanner = 140;   // 140..143
inline constexpr MessageNumber kMsgErrorHeading = 144;  // "FEHLER:"
inline constexpr MessageNumber kMsgUsage = 145;         // "KISTRON [-pHandle] ..."

// The highscore tool's bulletins.
inline constexpr MessageNumber kMsgBulletinTitle = 150;  // "KISTRON - die Besten, Stand " + date
inline constexpr MessageNumber kMsgBulletinRank = 151;   // "Nr"
inline constexpr MessageNumber kMsgBulletinEmpty = 152;  // "Noch kein Eintrag."
// The league's bulletins: the league's name, 153, the season, 154, the date;
// 155 heads the column of each player's board.
inline constexpr MessageNumber kMsgLeagueSeason = 153;  // " - Saison "
inline constexpr MessageNumber kMsgLeagueDate = 154;    // ", Stand "
inline constexpr MessageNumber kMsgLeagueBoard = 155;   // "Box"

// The web front door: its page and what it tells a visitor.
inline constexpr MessageNumber kMsgWebKeys = 160;          // the keys under the terminal
inline constexpr MessageNumber kMsgWebConnecting = 161;    // "Verbinde"
inline constexpr MessageNumber kMsgWebConnected = 162;     // "Verbunden."
inline constexpr MessageNumber kMsgWebDisconnected = 163;  // "Die Verbindung ist getrennt."
inline constexpr MessageNumber kMsgWebDoorEnded = 164;     // "Das Spiel ist beendet. ..."
inline constexpr MessageNumber kMsgWebCannotStart = 165;   // "Das Spiel kann gerade nicht starten. ..."
// kistron-web and kistron-listen when every place is taken: "Alle", the
// number of places, then "Plätze sind besetzt. ...".
inline constexpr MessageNumber kMsgAllPlaces = 166;
inline constexpr MessageNumber kMsgPlacesTaken = 167;
inline constexpr MessageNumber kMsgWebNameClaimed = 168;   // another browser's name
inline constexpr MessageNumber kMsgWebNameOfCaller = 169;  // a board caller's name
inline constexpr MessageNumber kMsgWebKeyboard = 170;      // the touch key that opens the keyboard
inline constexpr MessageNumber kMsgWebEnter = 171;         // the touch key Enter
