import { ViewFrame, ViewHeader } from '../../components/view-frame';

// Placeholder until the team figures are built.
export function TeamView() {
  return (
    <ViewFrame width="wide">
      <ViewHeader title="Rendimiento del Equipo" />
    </ViewFrame>
  );
}
