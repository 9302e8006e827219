import { MonitorX } from 'lucide-react';
import { Banner, useBannerDismissal } from '../components/banner';
import { requestScreenRecordingAccess } from '../lib/bridge';

export const BANNER_DISMISSED_KEY = 'screenPermBannerDismissed';

/** Shown while screen recording is known to be refused, until the user closes it for good. */
export function PermissionBanner({ denied }: { denied: boolean }) {
  const [dismissed, dismiss] = useBannerDismissal(BANNER_DISMISSED_KEY);
  if (!denied || dismissed === '1') return null;

  const request = () => {
    requestScreenRecordingAccess().catch((error: unknown) =>
      console.error('Failed to request screen recording access:', error),
    );
  };

  return (
    <Banner
      icon={MonitorX}
      testId="permission-banner"
      action={{ label: 'Conceder permiso', onClick: request }}
      closeLabel="No volver a mostrar"
      onClose={() => dismiss('1')}
    >
      <p>
        Sin el permiso de <strong>Grabación de pantalla</strong> tu tiempo se registra igual, pero no se clasifica por
        cliente ni se detectan las videollamadas del navegador. Es opcional — tú decides.
      </p>
    </Banner>
  );
}
