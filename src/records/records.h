#pragma once
// What the control point knows: the station parameters, the lot's identification
// codes, the registration being built for the current animal and the operator's
// position in the keyboard flow. Fields hold nullable values unless typed otherwise;
// every record starts with nulls, empty texts and false flags.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/db/value.h"

namespace controlpoint {

using db::Value;

struct TSexo {
    Value value;  // "M" or "F"
};

struct TIdade {
    Value idFaixa;       // ID_IDADE of the age class
    Value codigoFaixa;   // CODIGO_IDADE, the code the operator types
    Value meses;         // age in months
    Value faixaInicial;  // MESES_INICIO
    Value faixaFinal;    // MESES_FIM
};

struct TRaca {
    Value idRaca;
    Value descricao;
};
struct TTipificacao {
    Value idTipificacao;
    Value descricao;
};
struct TQualidade {
    Value idQualidade;
    Value descricao;
};
struct TEspecieGado {
    Value idEspecieGado;
    Value descricao;
};

// One disqualification check.
struct TAnomaliaItem {
    std::string siglaMotivo;       // reason code written to the anomaly history
    bool validar = false;          // the destination treats this reason as disqualifying
    bool desclassificado = false;  // the current animal fails the check
    std::string resultadoClassificacao;
};

using TListaPreAbate = std::vector<TAnomaliaItem>;

struct TAnomalia {
    std::string formaClassificacao;  // "DIA" or "GTA"
    TListaPreAbate preAbate;
    TAnomaliaItem DIA;
    TAnomaliaItem sexo;
    TAnomaliaItem idade;
    TAnomaliaItem raca;
    TAnomaliaItem cronologia;
    bool validarPreAbate = false;
    bool desclassificadoPreAbate = false;
    bool desclassificadoCanaleta = false;
    TAnomaliaItem sexoRecebimento;
};

struct TDia {
    Value idDIA;
    TSexo sexo;
    TIdade idade;
    TRaca Raca;
};

struct TGta {
    std::int32_t qtdMacho = 0;
    std::int32_t qtdFemea = 0;
    Value faixa1_m, faixa1_f, faixa2_m, faixa2_f, faixa3_m, faixa3_f, faixa4_m, faixa4_f, faixa5_m,
        faixa5_f;
    double qtdDIAGTA = 0;
};

struct TDestino {
    Value siglaDestinoAbate;
    Value exigenciaCronologia;
    Value mesMinimoCronologia;
    Value mesMaximoCronologia;
    Value motivoDesclassCronologia;
    Value siglaDestinoRebaixada;
};

struct TRegistroAbate {
    Value idRegistroAbate;
    Value idOrdemCompraGado;
    Value idLoteAbate;
    TDestino destino;
    Value numeroLoteAbate;
    Value quantidadeCbLote;
    Value quantidadeCbAbatidaLote;
    Value sequenciaLote;
    Value sequenciaAbate;
    Value numeroCracha;
    // The badge the registration stored (a labelling station stores its sequence).
    Value crachaGravado;
    Value numeroBrinco;
    Value resultadoClassificacao;
    TSexo sexo;
    TIdade idade;
    TRaca raca;
    TEspecieGado especie;
    TDia DIA;
    TGta Gta;
    TAnomalia anomalias;
    Value idLinhaAbate;
    Value id_recebimento_gado;
    Value qtdeMachoRecebimento;
    Value qtdeFemeaRecebimento;
    Value tagRFID;
    TTipificacao Tipificacao;
    TQualidade Qualidade;
    std::int32_t ImprimirEtiquetaCouro = 0;
};

// Texts that stand in the ear-tag field instead of a number.
struct TSiglaRastreabilidade {
    std::string NR;
    std::string SB;
    std::string SB_EX;
};

struct TOperacao {
    std::int32_t atalhoAcionado = 0;  // 0 start, 1 after a confirmation, 112..123 F1..F12
    bool selecionouLoteAbate = false;
    std::int32_t brincoManual = 0;  // 1 typed, 0 read by a reader
    bool leuBrinco = false;
    bool leuCracha = false;
    bool erroLeituraRFID = false;
};

struct TParametros {
    Value defaultCompany;
    Value pontoLeituraCracha;
    Value metodoIdentificaAnimalAbate;
    Value idLayoutEtqIdentificaAbate;
    std::string portaImpressora;
    Value modoDesclassificacaoRastreab;
    Value motivoDesclassificacaoCanaleta;
    Value utilizaSeqLoteAutomatica;
    Value buscaSequenciaRastreabilidade;
    Value permiteAlterarSeq;
    Value limpa_brinco_primeiro_ponto;
    Value tipo_leitor;
    Value estacao;
    Value tipo_sequencia_abate;
    Value obriga_raca_primeiro_ponto;
    Value informa_genero_primeiro_ponto;
    Value tolerancia_mes;
    Value utiliza_tolerancia_descl_idade;
    Value layout_etiqueta_ativo;
    Value exibi_quadro_sequencia_gerada;
    Value informar_veiculo_ponto1;
    Value ponto_desclass_cronologia;
    Value novo_layout;
    Value NaoAlteraClassifPontoAnt;
    std::string portaImpressoraCouro;
    Value layout_etiqueta_couro;
    Value imprimir_etiqueta_couro_p1;
    Value layout_etiqueta_couro_ativo;
    Value novo_layout_etiqueta_couro;
};

// A parameter compared with a number or a one-letter code, as the switches are: a
// null, or a value of another kind, matches nothing.
bool igual(const Value& v, int numero);
bool igual(const Value& v, const char* codigo);

// A nullable number as the statements bind ids and codes: null binds as 0.
double numeroOuZero(const Value& v);

// The text without blanks and control characters (every byte up to the blank) around it.
std::string aparado(const std::string& texto);

}  // namespace controlpoint
