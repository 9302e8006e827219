import { ViewFrame, ViewHeader } from '../../components/view-frame';
import type { Client } from '../../lib/types';

// Placeholder until the settings sections are built.
export function SettingsView(_props: { clients: Client[] }) {
  return (
    <ViewFrame width="narrow">
      <ViewHeader title="Ajustes" subtitle="Configura el seguimiento y las preferencias de la app" />
    </ViewFrame>
  );
}
