import { EyeOff } from 'lucide-react';
import { useState } from 'react';
import { Banner, useBannerDismissal } from '../components/banner';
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
  const [dismissed, dismiss] = useBannerDismissal(WINDOW_BANNER_DISMISSED_KEY);
  const [installing, setInstalling] = useState(false);
  const [error, setError] = useState<string | null>(null);
  if (!state) return null;
  const desktop = state.desktop in DESKTOP ? (state.desktop as Desktop) : null;
  const message = text(state, desktop);
  if (!message || dismissed === state.access) return null;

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
    <Banner
      icon={EyeOff}
      testId="window-access-banner"
      action={
        state.access === 'needs_install' && desktop
          ? { label: ADD_ON[desktop].button, onClick: () => void install(), disabled: installing }
          : undefined
      }
      closeLabel="Ocultar este aviso"
      onClose={() => dismiss(state.access)}
    >
      <p>{message}</p>
      {error && <p className="mt-1 text-xs text-text-secondary">No se pudo instalar: {error}</p>}
    </Banner>
  );
}
