'use strict';

// The lock screen's and a headset's buttons press the player's while the
// page plays: the title there, and play, pause, previous and next.
const MediaActions = { play: 'play', pause: 'pause', previoustrack: 'prev', nexttrack: 'next' };

// Called with what the page knows: whether it plays, the player's status,
// and how to press a button of the player.
function showMediaSession(audioOn, st, press) {
  const session = navigator.mediaSession;
  if (!session) return;
  for (const [action, button] of Object.entries(MediaActions)) {
    try {
      session.setActionHandler(action, audioOn ? () => press(button) : null);
    } catch (_) { /* an action this browser does not offer */ }
  }
  const title = audioOn && st ? st.title || '(no title)' : null;
  if (title && window.MediaMetadata) {
    if (!session.metadata || session.metadata.title !== title) {
      session.metadata = new MediaMetadata({ title, artist: 'Orvanta' });
    }
  } else if (!title) {
    session.metadata = null;
  }
  session.playbackState = !audioOn ? 'none' : st && st.state === 'playing' ? 'playing' : 'paused';
}

