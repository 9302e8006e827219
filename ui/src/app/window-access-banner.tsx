import { EyeOff, X } from 'lucide-react';
import { useState } from 'react';
import { windowAccessInstall } from '../lib/bridge';
import type { WindowAccessState } from '../lib/types';

export const WINDOW_BANNER_DISMISSED_KEY = 'windowAccessBannerDismissed';

const DESKTOP = { gnome: 'GNOME', kde: 'KDE Plasma' } as const;
type Desktop = keyof typeof DESKTOP;

const ADD_ON: Record<Desktop, { what: string; button: string }> = {
  gnome: { what: 'la pequeña extensión de Orbanel Tracker para GNOME Shell', button: 'Instalar extensión' },
  kde: { what: 'el pequeño script de Orbanel Tracker para KWin', button: 'Instalar script' },
};

function text(state: WindowAccessState, desktop: Desktop | null): string | null {
  switch (state.access) {
    case 'needs_install':
      return desktop
        ? `En este escritorio (${DESKTOP[desktop]}) Orbanel Tracker no puede ver qué ventana tienes delante, así que ` +
            `no registra ninguna ventana. Para que lo haga, instala ${ADD_ON[desktop].what}: solo comunica el nombre ` +
            'de la aplicación y el título de la ventana activa, y solo para tu usuario.'
        : null;
    case 'waiting':
      return desktop === 'gnome'
        ? 'La extensión está instalada. Cierra la sesión y vuelve a entrar para activarla; hasta entonces no se ' +
            'registra ninguna ventana.'
        : 'El script está instalado y se activará en unos segundos; hasta entonces no se registra ninguna ventana.';
    case 'unavailable':
      return (
        'En este escritorio no se puede leer qué ventana tienes delante, así que Orbanel Tracker no registra ' +
        'ventanas, solo los periodos de inactividad. Funciona con X11, GNOME, KDE Plasma y los escritorios ' +
        'Wayland como sway o Hyprland.'
      );
    default:
      return null;
  }
}

function readDismissed(): string | null {
  try {
    return localStorage.getItem(WINDOW_BANNER_DISMISSED_KEY);
  } catch {
    return null;
  }
}

/**
 * Shown while the tracker cannot read the window in front on this desktop: it then records no
 * window at all rather than a wrong one. Closing it hides it until the situation changes.
 */
export function WindowAccessBanner({
  state,
  onInstalled,
}: {
  state: WindowAccessState | null;
  onInstalled: () => Promise<void>;
}) {
  const [dismissed, setDismissed] = useState(readDismissed);
  const [installing, setInstalling] = useState(false);
  const [error, setError] = useState<string | null>(null);
  if (!state) return null;
  const desktop = state.desktop in DESKTOP ? (state.desktop as Desktop) : null;
  const message = text(state, desktop);
  if (!message || dismissed === state.access) return null;

  const dismiss = () => {
    try {
      localStorage.setItem(WINDOW_BANNER_DISMISSED_KEY, state.access);
    } catch {
      // Storage unavailable: hidden for this run only.
    }
    setDismissed(state.access);
  };

  const install = async () => {
    setInstalling(true);
    setError(null);
    try {
      await windowAccessInstall();
      await onInstalled();
    } catch (failure: unknown) {
      setError(String(failure));
    } finally {
      setInstalling(false);
    }
  };

  return (
    <div
      role="alert"
      data-testid="window-access-banner"
      className="flex shrink-0 items-center gap-3 border-b border-warning/30 bg-warning/10 px-6 py-3 text-sm text-text-primary"
    >
      <EyeOff size={18} className="shrink-0 text-warning" />
      <div className="flex-1">
        <p>{message}</p>
        {error && <p className="mt-1 text-xs text-text-secondary">No se pudo instalar: {error}</p>}
      </div>
      {state.access === 'needs_install' && desktop && (
        <button
          type="button"
          onClick={() => void install()}
          disabled={installing}
          className="shrink-0 rounded-lg bg-warning px-3 py-1.5 text-xs font-semibold text-bg transition-colors hover:bg-warning/90 disabled:opacity-60"
        >
          {ADD_ON[desktop].button}
        </button>
      )}
      <button
        type="button"
        onClick={dismiss}
        title="Ocultar este aviso"
        aria-label="Ocultar este aviso"
        className="shrink-0 rounded-md p-1 text-text-secondary transition-colors hover:bg-surface-hover hover:text-text-primary"
      >
        <X size={16} />
      </button>
    </div>
  );
}
