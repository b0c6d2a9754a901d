export type Screen = 'signin' | 'library' | 'server' | 'browse' | 'settings' | 'confirm' | 'launching';

export type AppState = {
  screen: Screen;
  signedIn: boolean;
  activeLoadoutId: string | null;
  /** undefined when the action that set it carried no origin */
  activeTarnelOrigin: string | null | undefined;
  pendingLoadoutId: string | null;
  pendingTarnelOrigin: string | null;
};

export type AppAction =
  | { type: 'deep-link'; loadoutId: string; tarnelOrigin?: string | null }
  | { type: 'signed-in' }
  | { type: 'sign-out' }
  | { type: 'session-expired' }
  | { type: 'open-library' }
  | { type: 'open-server'; loadoutId: string; tarnelOrigin?: string | null }
  | { type: 'open-browse' }
  | { type: 'open-settings' }
  | { type: 'play'; loadoutId: string; tarnelOrigin?: string | null; installed: boolean }
  | { type: 'confirm-install' }
  | { type: 'launch' }
  | { type: 'back-to-library' };

export function initialAppState(assumeSignedIn: boolean): AppState {
  return {
    screen: assumeSignedIn ? 'library' : 'signin',
    signedIn: assumeSignedIn,
    activeLoadoutId: null,
    activeTarnelOrigin: null,
    pendingLoadoutId: null,
    pendingTarnelOrigin: null,
  };
}

export function navigationReducer(state: AppState, action: AppAction): AppState {
  switch (action.type) {
    case 'deep-link':
      if (state.signedIn) {
        return {
          ...state,
          screen: 'confirm',
          activeLoadoutId: action.loadoutId,
          activeTarnelOrigin: action.tarnelOrigin ?? null,
        };
      }
      return {
        ...state,
        screen: 'signin',
        pendingLoadoutId: action.loadoutId,
        pendingTarnelOrigin: action.tarnelOrigin ?? null,
      };
    case 'signed-in':
      if (state.pendingLoadoutId) {
        return {
          ...state,
          screen: 'confirm',
          signedIn: true,
          activeLoadoutId: state.pendingLoadoutId,
          activeTarnelOrigin: state.pendingTarnelOrigin,
          pendingLoadoutId: null,
          pendingTarnelOrigin: null,
        };
      }
      return { ...state, screen: 'library', signedIn: true };
    case 'sign-out':
      return {
        ...state,
        screen: 'signin',
        signedIn: false,
        activeLoadoutId: null,
        activeTarnelOrigin: null,
        pendingLoadoutId: null,
        pendingTarnelOrigin: null,
      };
    case 'session-expired':
      return {
        ...state,
        screen: 'signin',
        signedIn: false,
        activeLoadoutId: null,
        activeTarnelOrigin: null,
        pendingLoadoutId: state.activeLoadoutId,
        pendingTarnelOrigin: state.activeTarnelOrigin ?? null,
      };
    case 'open-library':
    case 'back-to-library':
      return { ...state, screen: 'library' };
    case 'open-server':
      return {
        ...state,
        screen: 'server',
        activeLoadoutId: action.loadoutId,
        activeTarnelOrigin: action.tarnelOrigin,
      };
    case 'open-browse':
      return { ...state, screen: 'browse' };
    case 'open-settings':
      return { ...state, screen: 'settings' };
    case 'play':
      return {
        ...state,
        screen: action.installed ? 'launching' : 'confirm',
        activeLoadoutId: action.loadoutId,
        activeTarnelOrigin: action.tarnelOrigin,
      };
    case 'confirm-install':
    case 'launch':
      return { ...state, screen: 'launching' };
  }
}
