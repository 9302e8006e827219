import { RefreshCw, Zap } from 'lucide-react';
import { useState } from 'react';
import { agency } from '../../lib/agency';
import { refreshNotionData, setNotionApiKey } from '../../lib/bridge';
import { Row, SaveButton, Section, useSavedMark } from './settings-parts';

/** "Notion": the task board's key (never read back) and a refresh on demand. */
export function NotionSection() {
  const [key, setKey] = useState('');
  const [keyVisible, setKeyVisible] = useState(false);
  const [saved, markSaved] = useSavedMark();
  const [refreshing, setRefreshing] = useState(false);

  const saveKey = async () => {
    try {
      await setNotionApiKey(key);
      markSaved();
    } catch (error) {
      console.error('Error al guardar clave de Notion:', error);
    }
  };

  const refresh = async () => {
    setRefreshing(true);
    try {
      await refreshNotionData();
    } catch (error) {
      console.error('Error al actualizar datos de Notion:', error);
    } finally {
      setRefreshing(false);
    }
  };

  return (
    <Section icon={Zap} color="text-accent" title="Notion">
      <Row>
        <div className="flex-1">
          <label htmlFor="notion-key" className="mb-2 block text-sm font-medium text-text-primary">
            Clave de API de Notion
          </label>
          <div className="flex gap-2">
            <div className="relative flex-1">
              <input
                id="notion-key"
                type={keyVisible ? 'text' : 'password'}
                value={key}
                onChange={(event) => setKey(event.target.value)}
                placeholder={`${agency.notion.keyPrefix}...`}
                autoComplete="off"
                className="w-full rounded-lg border border-border bg-surface-hover px-3 py-2 pr-20 font-mono text-sm text-text-primary placeholder:text-text-secondary focus:border-accent/50 focus:outline-none"
              />
              <button
                type="button"
                onClick={() => setKeyVisible((visible) => !visible)}
                className="absolute top-1/2 right-2 -translate-y-1/2 rounded px-2 py-0.5 text-xs text-text-secondary hover:text-text-primary"
              >
                {keyVisible ? 'Ocultar' : 'Mostrar'}
              </button>
            </div>
            <SaveButton saved={saved} disabled={key === ''} onClick={() => void saveKey()} label="Guardar" />
          </div>
        </div>
      </Row>
      <Row>
        <span className="flex-1 text-sm text-text-secondary">Se actualiza automáticamente 3 veces al día</span>
        <button
          type="button"
          disabled={refreshing}
          onClick={() => void refresh()}
          className="flex items-center gap-1.5 rounded-lg border border-border bg-surface-hover px-3 py-1.5 text-sm text-text-primary hover:bg-border disabled:opacity-50"
        >
          <RefreshCw size={14} className={refreshing ? 'animate-spin' : ''} />
          {refreshing ? 'Actualizando...' : 'Actualizar datos'}
        </button>
      </Row>
    </Section>
  );
}
