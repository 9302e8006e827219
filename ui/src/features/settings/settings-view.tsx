import { ViewFrame, ViewHeader } from '../../components/view-frame';
import type { Client } from '../../lib/types';
import { AboutSection } from './about-section';
import { ClientsSection } from './clients-section';
import { MyDataSection } from './my-data-section';
import { NotionSection } from './notion-section';
import { PrivacySection } from './privacy-section';
import { ScheduleSection } from './schedule-section';
import { TrackingSection } from './tracking-section';

/** Each section loads and keeps its own state; leaving the view drops all of it. */
export function SettingsView({ clients }: { clients: Client[] }) {
  return (
    <ViewFrame width="narrow">
      <ViewHeader title="Ajustes" subtitle="Configura el seguimiento y las preferencias de la app" />
      <div className="flex flex-col gap-8">
        <TrackingSection />
        <PrivacySection />
        <ScheduleSection />
        <NotionSection />
        <ClientsSection clients={clients} />
        <MyDataSection />
        <AboutSection />
      </div>
    </ViewFrame>
  );
}
