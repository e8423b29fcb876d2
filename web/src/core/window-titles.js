// The title of each page window, as a key of the language tables. The taskbar and the window
// switcher show it beside other programs' titles, so it is read in the interface language and
// changes with it, like the page.
export const WINDOW_TITLES = Object.freeze({
  settings: 'Brindlewick Settings',
  history: 'Brindlewick · Close History',
  random: 'Brindlewick · Random Shuffle',
  feedback: 'Brindlewick · Feedback',
  privacy: 'Brindlewick · Permissions & Privacy',
  welcome: 'Welcome to Brindlewick',
  guide: 'Brindlewick Setup',
  theater: 'Brindlewick · Theater Ticket',
  ticket: 'Brindlewick · Theater Ticket',
});
