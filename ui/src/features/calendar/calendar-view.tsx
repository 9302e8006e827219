import { ViewFrame, ViewHeader } from '../../components/view-frame';

// Placeholder until the month grid is built.
export function CalendarView() {
  return (
    <ViewFrame width="wide">
      <ViewHeader title="Calendario" subtitle="Vista mensual de tu tiempo registrado" />
    </ViewFrame>
  );
}
